#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

#include "host/design.h"

namespace host::gtk {

// The widgets a design becomes, by control name; each is named for assistive technology (and
// the end-to-end tests) by its accessible id.
using Controls = std::map<std::string, GtkWidget*, std::less<>>;

// A browser view that fills its window sits in a GtkStack with a blank cover; these are the
// stack's children.
inline constexpr const char* kPageChild = "page";
inline constexpr const char* kCoverChild = "cover";

// Fills the window with the design's controls: a control that fills the client area takes it
// whole, below the bars along its top; other controls sit where designed, in the designed tab
// order. Browser views belong to the context.
Controls BuildLayout(GtkWindow* window, const FormDesign& design, const std::function<int(Twips)>& toPixels,
                     WebKitWebContext* context);

}  // namespace host::gtk
