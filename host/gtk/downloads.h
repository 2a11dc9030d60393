#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "host/native.h"

namespace host::gtk {

// Downloads of every view of the context are saved where the user chooses, under a hidden name
// until complete, with their progress shown at the bottom of the window they came from.
void HandleDownloads(WebKitWebContext* context);

enum class BrowserWindow { Main, Popup };
// A window whose column (a vertical box) takes download rows at its end. A pop-up's rows move to
// the main window when the pop-up goes, and its downloads go on there.
void HoldDownloadRows(GtkWindow* window, GtkWidget* column, BrowserWindow role);

// Closes a window through `close` at once when closing it cancels no running download (for the
// main window: none runs at all, since the program ends with it; a pop-up's go on in the main
// window). Otherwise it asks first, over the window, and closes only when the user answers that
// they want to quit anyway, which cancels those downloads; then `close` is told that the pages
// need not be asked as well. Cancel is the default answer. The question returns at once; it goes
// by itself, closing the window, once the downloads it asks about have ended. A close while it is
// asked waits for that answer.
void CloseUnlessDownloadsKept(GtkWindow* window, const std::function<void(PageGuards)>& close);

// Attachments and types the view cannot show are downloaded rather than shown or dropped.
gboolean DecideDownload(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer);

}  // namespace host::gtk
