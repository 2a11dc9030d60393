#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Downloads of every view of the context are saved where the user chooses, under a hidden name
// until complete.
void HandleDownloads(WebKitWebContext* context);

// Attachments and types the view cannot show are downloaded rather than shown or dropped.
gboolean DecideDownload(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer);

}  // namespace host::gtk
