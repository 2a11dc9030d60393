#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/design.h"
#include "host/gtk/message_bar.h"

namespace host::gtk {

// The widgets a design becomes, by control name; each is named for assistive technology (and
// the end-to-end tests) by its accessible id.
using Controls = std::map<std::string, GtkWidget*, std::less<>>;
// The message bars among them, by control name, owned by the window.
using MessageBars = std::map<std::string, std::unique_ptr<MessageBar>, std::less<>>;

// A browser view that fills its window sits in a GtkStack with a blank cover; these are the
// stack's children.
inline constexpr const char* kPageChild = "page";
inline constexpr const char* kCoverChild = "cover";

// Fills the window with the design's controls: a control that fills the client area takes it
// whole, below the bars along its top; other controls sit where designed, in the designed tab
// order. Browser views belong to the context; message bars go into bars.
Controls BuildLayout(GtkWindow* window, const FormDesign& design, const std::function<int(Twips)>& toPixels,
                     WebKitWebContext* context, MessageBars& bars);

}  // namespace host::gtk
