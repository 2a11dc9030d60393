#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The address without the spaces and control characters at its ends, which the engine's URL
// parser drops as well.
std::string_view TrimAddressEnds(std::string_view address);

std::string AsciiLower(std::string_view text);

// The server part of an address: what follows "scheme://" up to the first "/", "?" or "#".
struct Authority {
    std::string_view host;    // brackets kept for IPv6
    std::optional<int> port;  // nothing when the address names none
};
// Any user name before "@" is dropped. Nothing when there is no host, or the port is not a
// number from 0 to 65535.
std::optional<Authority> ParseAuthority(std::string_view afterScheme);

}  // namespace host
