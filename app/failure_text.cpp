/*
 * Turns the main window's navigation failures and other events into translated sentences for its
 * message bar. Each function picks a template through _ or P_, and host::Fill puts the address, a
 * number or a reason into its numbered placeholders. Most functions first pass the address through
 * shown. Timeouts and pop-up limits are read from host constants, so the figure in the text is the
 * one those constants hold.
 */
#include "app/failure_text.h"

#include <algorithm>

#include "host/popup_limits.h"
#include "host/translation.h"

namespace app {

using host::Fill;

namespace {

// The address as the user typed it may be empty or end in spaces; show something readable.
std::string shown(const std::string& address) {
    // find_first_not_of(' ') gives npos both for "" and for an address of spaces alone, such as "
    // ". A non-blank address is returned as typed, trailing spaces included.
    if (address.find_first_not_of(' ') == std::string::npos) return _("the empty address");
    return address;
}

// Only 502, 503 and 504 get a name; any other status, such as 500, is shown as the bare number
// "500".
std::string statusName(int status) {
    switch (status) {
        case 502:
            return "502 Bad Gateway";
        case 503:
            return "503 Service Unavailable";
        case 504:
            return "504 Gateway Timeout";
        default:
            return std::to_string(status);
    }
}

}  // namespace

std::string DescribeFailure(const host::NavigationFailure& failure) {
    using host::FailureReason;
    const std::string address = shown(failure.address);
    // Reasons with a sentence of their own return inside the switch. AddressNotUsable and Other
    // with a non-empty detail break out to the generic sentence at the end, which shows that
    // detail as the reason.
    switch (failure.reason) {
        case FailureReason::NameNotFound:
            return Fill(_("Cannot reach {1}: the server name was not found."), {address});
        case FailureReason::ConnectionRefused:
            return Fill(_("Cannot reach {1}: the server refused the connection."), {address});
        case FailureReason::Unreachable:
            return Fill(_("Cannot reach {1}: the network or the server is unreachable."), {address});
        case FailureReason::ConnectionLost:
            return Fill(_("Cannot reach {1}: the connection was interrupted."), {address});
        case FailureReason::RedirectLoop:
            return Fill(_("Cannot reach {1}: the server redirects in a loop."), {address});
        case FailureReason::NoAnswer:
            return Fill(_("Cannot reach {1}: the server did not answer within {2} seconds."),
                        {address, std::to_string(host::kNoAnswerTimeout.count())});
        case FailureReason::CertificateNotTrusted:
            // An empty detail takes the sentence without parentheses, so the text never ends in
            // "()".
            if (failure.detail.empty())
                return Fill(_("Cannot open {1} safely: its certificate is not trusted."), {address});
            // TRANSLATORS: {2} says why, for example "issued by an authority this computer does not trust".
            return Fill(_("Cannot open {1} safely: its certificate is not trusted ({2})."),
                        {address, failure.detail});
        case FailureReason::ClientCertificateMissing:
            return Fill(_("Cannot open {1}: the server asks for a client certificate and none was found."),
                        {address});
        case FailureReason::ClientCertificateRefused:
            return Fill(_("Cannot open {1}: the server did not accept your client certificate."), {address});
        case FailureReason::ClientCertificatePinNotGiven:
            return Fill(
                _("Cannot open {1}: the server asks for your certificate, and its smart card's PIN was "
                  "not given."),
                {address});
        case FailureReason::AddressNotUsable:
            if (failure.detail.empty())
                return Fill(_("Cannot open {1}: the address is not usable."), {address});
            // With a detail, break leads to the generic sentence below, which carries the detail
            // in place of this one.
            break;
        case FailureReason::Other:
            if (failure.detail.empty())
                return Fill(_("Cannot open {1}: the page could not be loaded."), {address});
            break;
    }
    // TRANSLATORS: {2} is the engine's or the program's reason, such as "its port is blocked for web pages".
    return Fill(_("Cannot open {1}: {2}."), {address, failure.detail});
}

std::string DescribeNotReady(const std::string& address, int status) {
    // TRANSLATORS: {2} is an HTTP status as the server sends it, "503 Service Unavailable".
    return Fill(_("{1} is not ready yet: the server answered {2}."), {shown(address), statusName(status)});
}

std::string DescribeStalled(const std::string& address) {
    return Fill(_("{1} stopped loading: nothing more arrived for {2} seconds."),
                {shown(address), std::to_string(host::kStalledBodyTimeout.count())});
}

std::string DescribeAnsweringAgain(const std::string& address) {
    return Fill(_("The server of {1} answers again."), {shown(address)});
}

std::string DescribePageLost(host::PageLoss loss) {
    // Only TooMuchMemory gets its own sentence; every other loss gets the sentence for an
    // unexpected stop.
    if (loss == host::PageLoss::TooMuchMemory)
        return _(
            "The page used too much memory and was stopped: what was typed into it and not yet sent could "
            "not be kept.");
    return _("The page stopped unexpectedly: what was typed into it and not yet sent could not be kept.");
}

std::string DescribeSlow(const std::string& address) {
    return Fill(_("{1} has not answered yet after {2} seconds; its server is still there, so the page is "
                  "awaited."),
                {shown(address), std::to_string(host::kNoAnswerTimeout.count())});
}

std::string DescribeFormNotSent(const std::string& address) {
    return Fill(_("The server of {1} answers again, but your form was not sent: check it and send it again."),
                {shown(address)});
}

std::string DescribeWebsiteDataProblem(const std::string& problem) {
    // TRANSLATORS: {1} is the folder and the system's reason, "/home/u/.local/share/rozidarude: Read-only
    // file system".
    return Fill(_("Sign-ins will not be kept: {1}."), {problem});
}

std::string DescribePopupsRefused() {
    return _("The page tried to open more windows than allowed; the others were blocked.");
}

std::string DescribePopupLimits() {
    // TRANSLATORS: {1} and {2} are numbers, "At most 5 windows open for one click, and 20 in all."
    return Fill(_("At most {1} windows open for one click, and {2} in all."),
                {std::to_string(host::kMostPopupsPerGesture), std::to_string(host::kMostPopupsOpen)});
}

std::string DescribeRetryIn(host::Milliseconds delay) {
    // Rounds up to whole seconds, never below 1. For example, 7001 ms gives (7001 + 999) / 1000 =
    // 8; 1000 ms gives 1; 0 ms gives 0, which max raises to 1.
    const long long seconds = std::max<long long>(1, (delay.count() + 999) / 1000);
    // P_ chooses the plural form from the count. The two English forms are the same because "s"
    // does not change, but a translation may use different forms.
    return Fill(P_("Trying again in {1} s.", "Trying again in {1} s.", static_cast<unsigned long>(seconds)),
                {std::to_string(seconds)});
}

std::string DescribeNoProgramFor(const std::string& address) {
    // The address goes in as given, without passing through shown.
    return Fill(_("No program on this computer opens {1}."), {address});
}

}  // namespace app
