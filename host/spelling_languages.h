#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The dictionaries to check spelling with, best first: the user's languages as gettext reads
// them (LANGUAGE, a list separated by colons, unless the locale LANG is C or POSIX; then LANG),
// each as an installed dictionary ("de_AT" itself, else "de_DE", "de" or another "de_..."),
// then English. Only installed dictionaries are named; none when nothing fits.
std::vector<std::string> SpellingLanguages(std::string_view languageList, std::string_view lang,
                                           const std::vector<std::string>& installed);

}  // namespace host
