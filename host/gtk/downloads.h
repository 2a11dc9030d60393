#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Downloads of every view of the context are saved where the user chooses, under a hidden name
// until complete, with their progress shown at the bottom of the window they came from.
void HandleDownloads(WebKitWebContext* context);

enum class BrowserWindow { Main, Popup };
// A window whose column (a vertical box) takes download rows at its end. A pop-up's rows move to
// the main window when the pop-up goes, and its downloads go on there.
void HoldDownloadRows(GtkWindow* window, GtkWidget* column, BrowserWindow role);

// Whether a window may close: true when closing it cancels no running download (for the main
// window: none runs at all, since the program ends with it; a pop-up's go on in the main window),
// or when the user answers that they want to quit anyway, which cancels them. Cancel is the default answer.
// The question goes by itself once the downloads it asks about have ended.
bool MayCloseWindowWithDownloads(GtkWindow* window);
// Whether closing the window would cancel a running download, so that closing it asks about that.
bool OwnsRunningDownloads(GtkWindow* window);

// Attachments and types the view cannot show are downloaded rather than shown or dropped.
gboolean DecideDownload(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer);

}  // namespace host::gtk
