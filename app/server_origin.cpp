#include "app/server_origin.h"

namespace app {

bool SameServer(host::Host& host, std::string_view a, std::string_view b) { return host.SameOrigin(a, b); }

std::string TrustedOrigin(host::Host& host, std::string_view address) {
    const auto origin = host.OriginOf(address);
    if (!origin || !(origin->starts_with("http://") || origin->starts_with("https://"))) return {};
    return *origin;
}

}  // namespace app
