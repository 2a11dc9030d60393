#pragma once

#include <string>
#include <string_view>

namespace host::gtk {

// An address's origin as the engine spells it ("https://xn--bcher-kva.example:8443"), the one
// spelling the program compares origins in; "null" for an address that has none.
std::string EngineOrigin(std::string_view address);

}  // namespace host::gtk
