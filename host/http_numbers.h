#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/navigation.h"

namespace host {

// Numbers that come from outside (a server's headers), read with overflow checks.

// The longest delay a server's own number is taken as: anything longer reads as this.
inline constexpr Seconds kLongestDelay = std::chrono::hours(24);

// HTTP's delta-seconds (digits only, spaces and tabs around them allowed), at most
// kLongestDelay; nothing for anything else (a sign, a fraction, no digits).
std::optional<Seconds> ParseDeltaSeconds(std::string_view text);

}  // namespace host
