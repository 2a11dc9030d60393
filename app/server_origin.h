#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace app {

// Whether two addresses are pages of one server: the same origin, as the host's engine spells
// it. Addresses without an origin are no server at all.
bool SameServer(host::Host& host, std::string_view a, std::string_view b);

// The origin of the server an address names, as the host's engine spells it. Empty unless the
// address is http or https: only a web server's pages can be trusted with notifications and
// the devices.
std::string TrustedOrigin(host::Host& host, std::string_view address);

}  // namespace app
