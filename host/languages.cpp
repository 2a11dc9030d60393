#include "host/languages.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

bool isCLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale.empty() || locale == "C" || locale == "POSIX";
}

bool allLetters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

// "de_AT.UTF-8@euro" as "de-AT", "zh_Hant_TW" as "zh-Hant-TW"; nothing for what is no language.
std::string tagOf(std::string_view entry) {
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (isCLocale(entry)) return {};
    std::vector<std::string> parts;
    while (true) {
        const auto cut = entry.find_first_of("_-");
        parts.emplace_back(entry.substr(0, cut));
        if (cut == std::string_view::npos) break;
        entry = entry.substr(cut + 1);
    }
    const std::string& language = parts.front();
    if (language.size() < 2 || language.size() > 3 || !allLetters(language)) return {};
    std::string tag;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        const bool region = part.size() == 2 || (part.size() == 3 && !allLetters(part));
        if (part.empty() || part.size() > 8) return {};
        for (size_t j = 0; j < part.size(); ++j) {
            const auto c = static_cast<unsigned char>(part[j]);
            if (!std::isalnum(c)) return {};
            // Language lower case, script title case, region upper case, as BCP 47 writes them.
            const bool upper = i > 0 && (region || (part.size() == 4 && j == 0));
            part[j] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
        }
        if (!tag.empty()) tag += '-';
        tag += part;
    }
    return tag;
}

std::string baseOf(const std::string& tag) { return tag.substr(0, tag.find('-')); }

bool contains(const std::vector<std::string>& list, const std::string& tag) {
    return std::find(list.begin(), list.end(), tag) != list.end();
}

}  // namespace

std::string_view MessagesLocale(const LocaleEnvironment& environment) {
    if (!environment.lcAll.empty()) return environment.lcAll;
    if (!environment.lcMessages.empty()) return environment.lcMessages;
    return environment.lang;
}

std::vector<std::string> PreferredLanguages(const LocaleEnvironment& environment) {
    const std::string_view locale = MessagesLocale(environment);
    std::vector<std::string> entries;
    // As gettext, which translates the program's own texts: LANGUAGE counts unless the locale is
    // the plain C (or POSIX) one; C.UTF-8 is English but lets LANGUAGE speak.
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        std::string_view list = environment.language;
        while (!list.empty()) {
            const auto colon = list.find(':');
            entries.push_back(tagOf(list.substr(0, colon)));
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
        entries.push_back(tagOf(locale));
    }

    std::vector<std::string> tags;
    for (const std::string& tag : entries)
        if (!tag.empty() && !contains(tags, tag)) tags.push_back(tag);
    // A page that has only the bare language ("de") serves it to someone who asked for "de-AT";
    // the bare language follows the last of its countries, before the next language.
    std::vector<std::string> languages;
    for (size_t i = 0; i < tags.size(); ++i) {
        languages.push_back(tags[i]);
        const std::string base = baseOf(tags[i]);
        const bool lastOfItsLanguage = i + 1 == tags.size() || baseOf(tags[i + 1]) != base;
        if (lastOfItsLanguage && !contains(tags, base) && !contains(languages, base))
            languages.push_back(base);
    }
    if (!std::any_of(languages.begin(), languages.end(),
                     [](const std::string& tag) { return baseOf(tag) == "en"; }))
        languages.emplace_back("en");
    return languages;
}

}  // namespace host
