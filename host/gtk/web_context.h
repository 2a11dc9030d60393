#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// The engine's context for every view of the program: website data (cookies, local storage,
// IndexedDB, the HTTP cache) kept across runs under the user's data and cache folders,
// certificate errors refused, downloads saved where the user chooses, web content in the
// engine's sandbox where the system allows it.
WebKitWebContext* CreateWebContext();

}  // namespace host::gtk
