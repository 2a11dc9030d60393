#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Spelling checked in the pages' text fields in the user's languages, with the system's
// dictionaries; off when none is installed.
void EnableSpellChecking(WebKitWebContext* context);

}  // namespace host::gtk
