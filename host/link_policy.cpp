#include "host/link_policy.h"

#include <cctype>

#include "host/address_parts.h"

namespace host {

namespace {

bool IsWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Schemes the engine shows itself and that never leave the view.
bool IsEngineScheme(std::string_view scheme) {
    return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript";
}

}  // namespace

std::string SchemeOf(std::string_view address) {
    address = TrimAddressEnds(address);
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(address[0])))
        return {};
    for (char c : address.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    return AsciiLower(address.substr(0, colon));
}

LinkDestination WhereLinkGoes(std::string_view address, NavigationStart start, RequestBody body,
                              const std::set<std::string, std::less<>>& insideOrigins,
                              const OriginSpelling& originOf) {
    // What the program opens itself was chosen by the user or the administrator; an address the
    // engine cannot load fails there and the dialog asks to correct it.
    if (start == NavigationStart::Program) return LinkDestination::Inside;
    const std::string scheme = SchemeOf(address);
    if (IsEngineScheme(scheme)) return LinkDestination::Inside;
    if (scheme == "file") return LinkDestination::Nowhere;
    // mailto:, tel: and the like: the engine would only fail on them, costing the page.
    if (!IsWebScheme(scheme)) return LinkDestination::Desktop;
    if (start == NavigationStart::Page || start == NavigationStart::Redirect) return LinkDestination::Inside;
    if (insideOrigins.contains(originOf(address))) return LinkDestination::Inside;
    // A form's POST cannot be handed over: the browser would get the address without the form.
    if (body == RequestBody::Sent) return LinkDestination::Inside;
    return LinkDestination::Desktop;
}

std::string SimpleOrigin(std::string_view address) {
    address = TrimAddressEnds(address);
    const std::string scheme = SchemeOf(address);
    const auto separator = address.find("://");
    if (scheme.empty() || separator != scheme.size()) return "null";
    const auto authority = ParseAuthority(address.substr(separator + 3));
    if (!authority) return "null";
    std::string origin = scheme + "://" + AsciiLower(authority->host);
    const int defaultPort = scheme == "http" ? 80 : scheme == "https" ? 443 : -1;
    if (authority->port && *authority->port != defaultPort) origin += ":" + std::to_string(*authority->port);
    return origin;
}

}  // namespace host
