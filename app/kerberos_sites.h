#pragma once

#include <string>
#include <vector>

#include "host/link_policy.h"

namespace app {

// libsoup answers a Negotiate (Kerberos) challenge over https anywhere but over plain http
// nowhere, unless SOUP_GSSAPI_TRUSTED_URIS in the engine's network process lists the site. Once
// it is set, only the sites it lists get the user's ticket, https included.
//
// The variable's value for the sites of these addresses (the server's, the administrator's
// further inside sites): "scheme://host:port" each, separated by commas, in the order given,
// each once. The port is always written: libsoup compares scheme, host and port, reads a
// missing port as the scheme's default on this system, but older GLib builds read it as "any
// port". The sites are the addresses' origins as the engine spells them (originOf), the
// spelling of the requests libsoup compares them with. Addresses that are not http or https are
// left out; none left is the empty text.
std::string NegotiateSites(const std::vector<std::string>& addresses, const host::OriginSpelling& originOf);

}  // namespace app
