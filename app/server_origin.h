#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// Scheme, host and port of an address: what makes two addresses the same server.
struct ServerOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case, brackets kept for IPv6
    int port = 0;        // the scheme's default when the address names none
    bool operator==(const ServerOrigin&) const = default;
};

// Nothing for an address without "scheme://host".
std::optional<ServerOrigin> OriginOf(std::string_view address);

bool SameServer(std::string_view a, std::string_view b);

// The origin of the server an address names, as web pages spell theirs: "scheme://host", with
// ":port" only when it is not the scheme's default. Empty unless the address is http or https:
// only a web server's pages can be trusted with notifications and the devices.
std::string TrustedOrigin(std::string_view address);

}  // namespace app
