#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// What every view of the program's pages does besides showing them: no access to local files
// and no developer tools, pop-up windows that share the session, one reload by itself after the
// web content process died, the engine's own prompts (sign-in, alerts, file upload, printing)
// left to the engine.
void ConfigureWebView(WebKitWebView* view);

}  // namespace host::gtk
