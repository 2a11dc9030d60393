/*
 * Reads a server's decimal number into seconds. Spaces and tabs around it are trimmed, and any
 * other character rejects the text. A value past kLongestDelay is clamped to it rather than
 * refused.
 */
#include "host/http_numbers.h"

namespace host {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The digits' value, or nothing when there are none, something else, or more than most.
std::optional<std::uint64_t> Digits(std::string_view text, std::uint64_t most, bool saturate) {
    text = Trimmed(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    bool over = false;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This is true exactly when value*10+digit would exceed most. For example, with most 86400
        // and digit 5 the bound is 8639. So 8640 overflows (86405), while 8639 still fits (86395).
        // Later digits are still checked, so a trailing letter rejects even an overflowing number.
        if (!over && value > (most - digit) / 10) over = true;
        if (!over) value = value * 10 + digit;
    }
    if (over) return saturate ? std::optional<std::uint64_t>(most) : std::nullopt;
    return value;
}

}  // namespace

std::optional<Seconds> ParseDeltaSeconds(std::string_view text) {
    const auto most = static_cast<std::uint64_t>(kLongestDelay.count());
    const auto value = Digits(text, most, true);
    if (!value) return std::nullopt;
    return Seconds(static_cast<Seconds::rep>(*value < most ? *value : most));
}

}  // namespace host
