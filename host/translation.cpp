/*
 * Sets up gettext for the program's domain and builds translated texts. Fill substitutes numbered
 * places in a translated pattern. FormatSize and DescribeMatchCount pick singular or plural
 * patterns and fill in the number.
 */
#include "host/translation.h"

#include <clocale>
#include <filesystem>
#include <system_error>

namespace host {

// The error_code overload of is_directory never throws; any error counts as no folder, and the
// installed catalogues are used.
void BindTranslations(const std::string& programFolder) {
    std::error_code error;
    const std::filesystem::path beside = std::filesystem::path(programFolder) / "locale";
    const std::string folder =
        std::filesystem::is_directory(beside, error) ? beside.string() : std::string(ROZIDARUDE_LOCALE_DIR);
    bindtextdomain(kTextDomain, folder.c_str());
    // GTK wants UTF-8 whatever the locale's own encoding.
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

// Only single digits 1 to 9 are places. "{0}" or a place beyond the values is copied literally.
// Example: Fill("{2} of {1}", {"3", "5"}) gives "5 of 3".
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    text.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const size_t index = static_cast<size_t>(pattern[i + 1] - '1');
            if (index < values.size()) {
                text += *(values.begin() + index);
                i += 2;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

std::string FormatSize(std::uint64_t bytes, std::string_view decimalPoint) {
    if (bytes < 1000) {
        const std::string number = std::to_string(bytes);
        return Fill(P_("{1} byte", "{1} bytes", static_cast<unsigned long>(bytes)), {number});
    }
    // Decimal units, one decimal place, the number bound to its unit by a no-break space, as GNOME's
    // own programs show sizes.
    static const char* const kUnits[] = {N_("{1} kB"), N_("{1} MB"), N_("{1} GB"), N_("{1} TB")};
    size_t unit = 0;
    std::uint64_t scale = 1000;
    // The unit stops at TB, so larger sizes show as more than 1000 TB.
    while (unit + 1 < std::size(kUnits) && bytes / scale >= 1000) {
        scale *= 1000;
        ++unit;
    }
    // Tenths, rounded half up; 999.95 kB shows as 1000.0 kB rather than jumping a unit early.
    const std::uint64_t tenths = (bytes / (scale / 1000) + 50) / 100;
    std::string number = std::to_string(tenths / 10);
    number += decimalPoint;
    number += std::to_string(tenths % 10);
    return Fill(_(kUnits[unit]), {number});
}

std::string FormatSize(std::uint64_t bytes) {
    const std::lconv* conventions = std::localeconv();
    // Falls back to "." when the locale reports no decimal point.
    const char* point = conventions && conventions->decimal_point && *conventions->decimal_point
                            ? conventions->decimal_point
                            : ".";
    return FormatSize(bytes, point);
}

std::string DescribeMatchCount(unsigned matches, unsigned most) {
    if (matches == 0) return _("No matches");
    // Once the count reaches most it shows as "At least most", never more.
    if (matches >= most)
        return Fill(P_("At least {1} match", "At least {1} matches", most), {std::to_string(most)});
    return Fill(P_("{1} match", "{1} matches", matches), {std::to_string(matches)});
}

}  // namespace host
