/*
 * Splits addresses by plain string scanning: trimming control characters and spaces from the ends,
 * lowering ASCII letters, and taking host and port from the part after the scheme.
 */
#include "host/address_parts.h"

#include <cctype>

namespace host {

std::string_view TrimAddressEnds(std::string_view address) {
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) address.remove_prefix(1);
    while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) address.remove_suffix(1);
    return address;
}

std::string AsciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::optional<Authority> ParseAuthority(std::string_view afterScheme) {
    std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    // The last '@' wins, so "a@b@host:80" leaves only "host:80".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed IPv6 host holds colons of its own, so a port is looked for only after the
    // closing bracket, and anything there but ':' fails.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    Authority parsed{.host = host, .port = std::nullopt};
    if (port.empty()) return parsed;
    // Five digits at most keep number under 100000, so the int cannot overflow; "65536" then fails
    // the range check.
    if (port.size() > 5) return std::nullopt;
    int number = 0;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number > 65535) return std::nullopt;
    parsed.port = number;
    return parsed;
}

}  // namespace host
