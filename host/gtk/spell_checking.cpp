/*
 * Turns on the engine's spell checking for the languages picked from the locale variables and the
 * installed hunspell dictionaries, and relabels the engine's two spelling commands in a view's
 * context menu. EnableSpellChecking runs once per context: the output of installedDictionaries
 * goes to SpellingLanguages, and nothing is switched on when no language comes out.
 * NameSpellingCommands works per view, through a context-menu handler.
 */
#include "host/gtk/spell_checking.h"

#include <string>
#include <vector>

#include "host/languages.h"
#include "host/spelling_languages.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

// Where Debian's hunspell dictionaries are, which the engine's spelling library reads.
constexpr const char* kDictionaryFolder = "/usr/share/hunspell";

// Returns the names of the .dic files with their four-character suffix cut off, so "en_US.dic"
// gives "en_US"; a folder that cannot be opened gives an empty list.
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
    // With no language chosen, the context's spell-checking settings are left as they were.
    if (chosen.empty()) return;
    std::vector<const gchar*> languages;
    languages.reserve(chosen.size() + 1);
    for (const std::string& name : chosen) languages.push_back(name.c_str());
    // The pointers borrow from chosen, which lives until the end of this function; the list ends
    // in nullptr as a null-terminated gchar array.
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, languages.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

void NameSpellingCommands(WebKitWebView* view) {
    g_signal_connect(
        view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) -> gboolean {
            // Each matched item is removed and a relabelled one is inserted at the same position
            // i, so the item count and the loop index stay in step.
            for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
                WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
                const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
                const char* label = action == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING
                                        ? _("Add to Dictionary")
                                    : action == WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING ? _("Ignore")
                                                                                           : nullptr;
                if (label == nullptr) continue;
                webkit_context_menu_remove(menu, item);
                webkit_context_menu_insert(
                    menu, webkit_context_menu_item_new_from_stock_action_with_label(action, label), i);
            }
            // FALSE lets the engine go on and show the changed menu.
            return FALSE;
        }),
        nullptr);
}

}  // namespace host::gtk
