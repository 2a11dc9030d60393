/*
 * Judges an address before a view is sent to it, telling an empty address, a malformed one, an
 * http(s) address on a blocked port, and a loadable one apart. CheckAddress trims the ends, checks
 * the scheme's syntax, and for http and https also needs "//" and an authority that ParseAuthority
 * accepts.
 */
#include "host/gtk/navigation_policy.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "host/address_parts.h"

namespace host::gtk {

bool IsBlockedPort(int port) {
    // The "bad ports" of the web's fetch rules, which the engine applies to http and https.
    static constexpr int kBlocked[] = {
        1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
        69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
        135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
        540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
        4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
    // A linear search of the fixed list; any port not in it, including zero or a negative one, is
    // not blocked.
    return std::find(std::begin(kBlocked), std::end(kBlocked), port) != std::end(kBlocked);
}

AddressVerdict CheckAddress(std::string_view address) {
    address = TrimAddressEnds(address);
    if (address.empty()) return AddressVerdict::Empty;
    // scheme ":" with a letter first, then letters, digits, "+", "-" or ".".
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(address[0])))
        return AddressVerdict::Malformed;
    for (char c : address.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return AddressVerdict::Malformed;

    const std::string scheme = AsciiLower(address.substr(0, colon));
    if (scheme != "http" && scheme != "https") return AddressVerdict::Loadable;

    // http(s): "//" authority, with a host.
    const std::string_view rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return AddressVerdict::Malformed;
    const auto authority = ParseAuthority(rest.substr(2));
    if (!authority) return AddressVerdict::Malformed;
    if (authority->port && IsBlockedPort(*authority->port)) return AddressVerdict::BlockedPort;
    return AddressVerdict::Loadable;
}

}  // namespace host::gtk
