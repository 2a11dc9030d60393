#include "app/failure_text.h"

#include <algorithm>

#include "host/popup_limits.h"

namespace app {

namespace {

// The address as the user typed it may be empty or end in spaces; show something readable.
std::string shown(const std::string& address) {
    if (address.find_first_not_of(' ') == std::string::npos) return "the empty address";
    return address;
}

const char* reasonPhrase(host::FailureReason reason) {
    switch (reason) {
        case host::FailureReason::NameNotFound:
            return "the server name was not found";
        case host::FailureReason::ConnectionRefused:
            return "the server refused the connection";
        case host::FailureReason::Unreachable:
            return "the network or the server is unreachable";
        case host::FailureReason::ConnectionLost:
            return "the connection was interrupted";
        case host::FailureReason::RedirectLoop:
            return "the server redirects in a loop";
        case host::FailureReason::NoAnswer:
            return nullptr;  // told with its time below
        case host::FailureReason::CertificateNotTrusted:
            return "its certificate is not trusted";
        case host::FailureReason::ClientCertificateMissing:
            return "the server asks for a client certificate and none was found";
        case host::FailureReason::AddressNotUsable:
            return "the address is not usable";
        case host::FailureReason::Other:
            return "the page could not be loaded";
    }
    return "the page could not be loaded";
}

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
    switch (failure.reason) {
        case FailureReason::NoAnswer:
            return "Cannot reach " + address + ": the server did not answer within " +
                   std::to_string(host::kNoAnswerTimeout.count()) + " seconds.";
        case FailureReason::CertificateNotTrusted:
            return "Cannot open " + address + " safely: its certificate is not trusted" +
                   (failure.detail.empty() ? std::string() : " (" + failure.detail + ")") + ".";
        case FailureReason::ClientCertificateMissing:
            return "Cannot open " + address + ": " + reasonPhrase(failure.reason) + ".";
        case FailureReason::AddressNotUsable:
        case FailureReason::Other:
            return "Cannot open " + address + ": " +
                   (failure.detail.empty() ? std::string(reasonPhrase(failure.reason)) : failure.detail) +
                   ".";
        default:
            return "Cannot reach " + address + ": " + reasonPhrase(failure.reason) + ".";
    }
}

std::string DescribeNotReady(const std::string& address, int status) {
    return shown(address) + " is not ready yet: the server answered " + statusName(status) + ".";
}

std::string DescribeStalled(const std::string& address) {
    return shown(address) + " stopped loading: nothing more arrived for " +
           std::to_string(host::kStalledBodyTimeout.count()) + " seconds.";
}

std::string DescribeAnsweringAgain(const std::string& address) {
    return "The server of " + shown(address) + " answers again.";
}

std::string DescribePageLost(host::PageLoss loss) {
    return std::string(loss == host::PageLoss::TooMuchMemory ? "The page used too much memory and was stopped"
                                                             : "The page stopped unexpectedly") +
           ": what was typed into it and not yet sent could not be kept.";
}

std::string DescribeSlow(const std::string& address) {
    return shown(address) + " has not answered yet after " + std::to_string(host::kNoAnswerTimeout.count()) +
           " seconds; its server is still there, so the page is awaited.";
}

std::string DescribeFormNotSent(const std::string& address) {
    return "The server of " + shown(address) +
           " answers again, but your form was not sent: check it and send it again.";
}

std::string DescribeWebsiteDataProblem(const std::string& problem) {
    return "Sign-ins will not be kept: " + problem + ".";
}

std::string DescribePopupsRefused() {
    return "The page tried to open more windows than allowed; the others were blocked.";
}

std::string DescribePopupLimits() {
    return "At most " + std::to_string(host::kMostPopupsPerGesture) + " windows open for one click, and " +
           std::to_string(host::kMostPopupsOpen) + " in all.";
}

std::string DescribeRetryIn(host::Milliseconds delay) {
    const long long seconds = std::max<long long>(1, (delay.count() + 999) / 1000);
    return "Trying again in " + std::to_string(seconds) + " s.";
}

std::string DescribeNoProgramFor(const std::string& address) {
    return "No program on this computer opens " + address + ".";
}

}  // namespace app
