#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Spelling checked in the pages' text fields in the user's languages, with the system's
// dictionaries; off when none is installed.
void EnableSpellChecking(WebKitWebContext* context);

// A misspelt word's menu says "Add to Dictionary" and "Ignore", as GNOME's programs do, for the
// engine's own commands (the word list of the spelling library, in the user's configuration).
void NameSpellingCommands(WebKitWebView* view);

}  // namespace host::gtk
