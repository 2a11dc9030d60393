#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Downloads of every view of the context are saved where the user chooses, under a hidden name
// until complete, with their progress shown at the bottom of the window they came from.
void HandleDownloads(WebKitWebContext* context);

// Whether a window may close: true when no download of its own is running, or when the user
// answers that they want to quit anyway, which cancels them. Cancel is the default answer.
bool MayCloseWindowWithDownloads(GtkWindow* window);
// Whether a download of the window's own is running: closing it then asks about the download.
bool OwnsRunningDownloads(GtkWindow* window);

// Attachments and types the view cannot show are downloaded rather than shown or dropped.
gboolean DecideDownload(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer);

}  // namespace host::gtk
