#include "app/server_origin.h"

#include "host/address_parts.h"

namespace app {

namespace {

int defaultPort(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

}  // namespace

std::optional<ServerOrigin> OriginOf(std::string_view address) {
    address = host::TrimAddressEnds(address);
    const auto separator = address.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    const auto authority = host::ParseAuthority(address.substr(separator + 3));
    if (!authority) return std::nullopt;
    ServerOrigin origin;
    origin.scheme = host::AsciiLower(address.substr(0, separator));
    origin.host = host::AsciiLower(authority->host);
    origin.port = authority->port.value_or(defaultPort(origin.scheme));
    return origin;
}

bool SameServer(std::string_view a, std::string_view b) {
    const auto first = OriginOf(a);
    const auto second = OriginOf(b);
    return first && second && *first == *second;
}

std::string TrustedOrigin(std::string_view address) {
    const auto origin = OriginOf(address);
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) return {};
    std::string text = origin->scheme + "://" + origin->host;
    if (origin->port != defaultPort(origin->scheme)) text += ":" + std::to_string(origin->port);
    return text;
}

}  // namespace app
