/*
 * Turns GLib, network-library and engine errors into the host's failure reasons and the words
 * shown to the user. ReasonOf sorts an error by its domain first and its code second.
 * DescribeLoadError builds on ReasonOf and adds a detail only for unusable addresses and for
 * errors with no known reason. DescribeCertificateProblem is separate and lists each flagged
 * certificate problem in a fixed order.
 */
#include "host/gtk/load_failure.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

namespace host::gtk {

FailureReason ReasonOf(const GError* error) {
    // With a null error the reason is Other, and DescribeLoadError then leaves the detail empty.
    if (error == nullptr) return FailureReason::Other;
    // Any resolver error counts as a name not found, whatever its code, just like the IO
    // host-not-found code below.
    if (error->domain == G_RESOLVER_ERROR) return FailureReason::NameNotFound;
    // Every TLS error is reported as an untrusted certificate, and its code is not inspected.
    if (error->domain == G_TLS_ERROR) return FailureReason::CertificateNotTrusted;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return FailureReason::ConnectionRefused;
            case G_IO_ERROR_HOST_NOT_FOUND:
                return FailureReason::NameNotFound;
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return FailureReason::Unreachable;
            case G_IO_ERROR_TIMED_OUT:
                return FailureReason::NoAnswer;
            case G_IO_ERROR_CONNECTION_CLOSED:  // the same code as a broken pipe
            case G_IO_ERROR_PARTIAL_INPUT:
                return FailureReason::ConnectionLost;
            default:
                return FailureReason::Other;
        }
    }
    // The limit on redirects, reached: the network library says so with a code of its own; the
    // engine (2.50) with no domain and no code, only its sentence.
    if (error->domain == SOUP_SESSION_ERROR && error->code == SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS)
        return FailureReason::RedirectLoop;
    if (error->code == 0 && g_strcmp0(g_quark_to_string(error->domain), "") == 0 &&
        error->message != nullptr && g_str_has_prefix(error->message, "Load cannot follow more than "))
        return FailureReason::RedirectLoop;
    // An unknown scheme, a restricted port and an unshowable address all become AddressNotUsable;
    // DescribeLoadError tells the port case apart again by its code.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)
        return FailureReason::AddressNotUsable;
    if (error->domain == WEBKIT_POLICY_ERROR &&
        (error->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT ||
         error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
        return FailureReason::AddressNotUsable;
    return FailureReason::Other;
}

NavigationFailure DescribeLoadError(const std::string& address, const GError* error) {
    NavigationFailure failure{.address = address, .reason = ReasonOf(error)};
    // The error is non-null here, because a null error always yields Other.
    if (failure.reason == FailureReason::AddressNotUsable) {
        const bool blockedPort = error->domain == WEBKIT_POLICY_ERROR &&
                                 error->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
        failure.detail = blockedPort ? "its port is blocked for web pages"
                                     : "only addresses beginning with http:// or https:// can be opened";
    } else if (failure.reason == FailureReason::Other && error != nullptr) {
        failure.detail = error->message;
    }
    return failure;
}

std::string DescribeCertificateProblem(GTlsCertificateFlags problems) {
    // The order of this list is the order of the text: UNKNOWN_CA together with EXPIRED gives
    // "issued by an authority this computer does not trust, expired".
    static const std::vector<std::pair<GTlsCertificateFlags, const char*>> kProblems = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "issued by an authority this computer does not trust"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "made out for another server name"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "expired"},
        {G_TLS_CERTIFICATE_REVOKED, "revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "made with an insecure algorithm"},
    };
    std::string text;
    for (const auto& [flag, words] : kProblems) {
        if ((problems & flag) == 0) continue;
        if (!text.empty()) text += ", ";
        text += words;
    }
    // When no listed flag is set, for example when problems is zero, the fallback sentence is
    // returned.
    return text.empty() ? "it could not be verified" : text;
}

}  // namespace host::gtk
