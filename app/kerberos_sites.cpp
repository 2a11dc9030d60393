#include "app/kerberos_sites.h"

#include <algorithm>

namespace app {

namespace {

int DefaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// "scheme://host:port" from an origin as the engine writes it (lower case, the default port
// left out, brackets around IPv6), or empty when it is no web origin.
std::string SiteOf(std::string_view origin) {
    std::string_view scheme;
    if (origin.starts_with("http://")) scheme = "http";
    if (origin.starts_with("https://")) scheme = "https";
    if (scheme.empty()) return {};
    const std::string_view authority = origin.substr(scheme.size() + 3);
    // A comma would split the entry in two; the engine's spelling lets none through, but the
    // value must stay a list of exactly these sites whatever a spelling allows.
    if (authority.empty() || authority.find_first_of(",/") != std::string_view::npos) return {};
    const auto close = authority.rfind(']');
    const auto colon = authority.rfind(':');
    const bool hasPort =
        colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
    std::string site(origin);
    if (!hasPort) site += ":" + std::to_string(DefaultPort(scheme));
    return site;
}

}  // namespace

std::string NegotiateSites(const std::vector<std::string>& addresses, const host::OriginSpelling& originOf) {
    std::vector<std::string> sites;
    for (const std::string& address : addresses) {
        std::string site = SiteOf(originOf(address));
        if (!site.empty() && std::find(sites.begin(), sites.end(), site) == sites.end())
            sites.push_back(std::move(site));
    }
    std::string value;
    for (const std::string& site : sites) {
        if (!value.empty()) value += ',';
        value += site;
    }
    return value;
}

}  // namespace app
