#include "host/gtk/spell_checking.h"

#include <string>
#include <vector>

#include "host/languages.h"
#include "host/spelling_languages.h"

namespace host::gtk {

namespace {

// Where Debian's hunspell dictionaries are, which the engine's spelling library reads.
constexpr const char* kDictionaryFolder = "/usr/share/hunspell";

std::vector<std::string> installedDictionaries() {
    std::vector<std::string> names;
    GDir* dir = g_dir_open(kDictionaryFolder, 0, nullptr);
    if (dir == nullptr) return names;
    while (const gchar* file = g_dir_read_name(dir))
        if (g_str_has_suffix(file, ".dic")) names.emplace_back(file, std::string(file).size() - 4);
    g_dir_close(dir);
    return names;
}

}  // namespace

void EnableSpellChecking(WebKitWebContext* context) {
    const char* languageList = g_getenv("LANGUAGE");
    // The locale that decides the language of messages, as for the pages' languages.
    const auto variable = [](const char* name) -> std::string_view {
        const char* value = g_getenv(name);
        return value ? value : "";
    };
    const std::string_view lang =
        MessagesLocale({variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")});
    const std::vector<std::string> chosen =
        SpellingLanguages(languageList ? languageList : "", lang, installedDictionaries());
    if (chosen.empty()) return;
    std::vector<const gchar*> languages;
    for (const std::string& name : chosen) languages.push_back(name.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, languages.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace host::gtk
