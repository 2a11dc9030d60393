#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The locale variables as the program found them; empty when unset.
struct LocaleEnvironment {
    std::string_view language;    // LANGUAGE: "de_AT:de:en", gettext's list of languages
    std::string_view lcAll;       // LC_ALL
    std::string_view lcMessages;  // LC_MESSAGES
    std::string_view lang;        // LANG
};

// The locale that decides the language of messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string_view MessagesLocale(const LocaleEnvironment& environment);

// The languages pages are told the user reads (Accept-Language, navigator.languages), best first,
// as BCP 47 tags, in the order gettext reads them for the program's own texts (LANGUAGE, unless
// the locale is plain C or POSIX, then the locale), each country's tag followed by its bare
// language, and English last when it is not there already. C, C.UTF-8 and POSIX mean English.
std::vector<std::string> PreferredLanguages(const LocaleEnvironment& environment);

}  // namespace host
