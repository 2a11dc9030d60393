/*
 * Picks spelling dictionaries from the LANGUAGE list and LANG, with en_US last. Each wanted name
 * is reduced to its language and country. dictionaryFor then maps it to an installed dictionary or
 * to nothing, and duplicates are dropped in order. Example: LANGUAGE "fr:de", LANG "de_AT.UTF-8",
 * installed {"de_DE", "en_US"} gives {"de_DE", "en_US"}: fr finds nothing, and both de and de_AT
 * fall back to de_DE.
 */
#include "host/spelling_languages.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// "de_AT.UTF-8@euro" or "de-AT" as "de_AT"; "C" and "POSIX" as nothing.
std::string localeName(std::string_view entry) {
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (entry == "C" || entry == "POSIX") return {};
    std::string name(entry);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

bool isInstalled(const std::vector<std::string>& installed, const std::string& name) {
    return std::find(installed.begin(), installed.end(), name) != installed.end();
}

// Fallback order: the exact name, then the language doubled ("de" to "de_DE"), then the bare
// language, then the first installed "de_..." in sorted order. Example: "de_CH" with {"de_LI",
// "de_AT"} gives "de_AT".
std::string dictionaryFor(const std::string& name, const std::vector<std::string>& installed) {
    if (name.empty()) return {};
    if (isInstalled(installed, name)) return name;
    // A name without '_' is its own language, so "de" also tries "de_DE".
    const std::string language = name.substr(0, name.find('_'));
    std::string country = language;
    std::transform(country.begin(), country.end(), country.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string withCountry = language + "_" + country;
    for (const std::string& candidate : {withCountry, language})
        if (isInstalled(installed, candidate)) return candidate;
    // Sorting a copy makes the last fallback independent of the order the caller lists
    // dictionaries in.
    std::vector<std::string> sorted = installed;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& candidate : sorted)
        if (candidate.rfind(language + "_", 0) == 0) return candidate;
    return {};
}

}  // namespace

std::vector<std::string> SpellingLanguages(std::string_view languageList, std::string_view lang,
                                           const std::vector<std::string>& installed) {
    std::vector<std::string> wanted;
    const std::string locale = localeName(lang);
    // With LANG empty, C or POSIX, LANGUAGE is ignored entirely and only en_US is tried.
    if (!locale.empty()) {
        while (!languageList.empty()) {
            const auto colon = languageList.find(':');
            wanted.push_back(localeName(languageList.substr(0, colon)));
            languageList =
                colon == std::string_view::npos ? std::string_view() : languageList.substr(colon + 1);
        }
        wanted.push_back(locale);
    }
    wanted.emplace_back("en_US");

    std::vector<std::string> chosen;
    for (const std::string& name : wanted) {
        const std::string dictionary = dictionaryFor(name, installed);
        // An empty list entry such as "fr::de" yields an empty name, which dictionaryFor turns
        // into nothing.
        if (!dictionary.empty() && !isInstalled(chosen, dictionary)) chosen.push_back(dictionary);
    }
    return chosen;
}

}  // namespace host
