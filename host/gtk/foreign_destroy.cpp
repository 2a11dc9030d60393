#include "host/gtk/foreign_destroy.h"

#include <gdk/gdkx.h>

#include <utility>

#include "host/gtk/lifetime.h"

namespace host::gtk {

namespace {

constexpr const char* kCloseKey = "rozidarude-close-when-destroyed";

XErrorHandler gdkErrorHandler = nullptr;
// Windows lost and not yet closed; while there are any, every X error is one of theirs.
int windowsBeingLost = 0;

// A request on a window that GDK still counts as alive can only fail because another client
// destroyed it; GDK itself never talks to a window after destroying it.
int IgnoreErrorsOfLostWindows(Display* xdisplay, XErrorEvent* error) {
    if (windowsBeingLost > 0) return 0;
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        GdkDisplay* display = gdk_x11_lookup_xdisplay(xdisplay);
        if (display != nullptr && gdk_x11_window_lookup_for_display(display, error->resourceid) != nullptr)
            return 0;
    }
    return gdkErrorHandler(xdisplay, error);
}

void CloseLostWindow(GtkWindow* window) {
    --windowsBeingLost;
    if (auto* close = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(window), kCloseKey)))
        (*close)();
    else if (GTK_IS_DIALOG(window))
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    else
        gtk_widget_destroy(GTK_WIDGET(window));
}

// Sees the DestroyNotify before GDK does. GDK would take its window for lost and leave GTK to
// unrealize widgets on a window it no longer has (criticals on the way). Instead the widgets are
// hidden and unrealized now, in the ordinary way, with the errors of the requests that makes
// trapped, and GDK never hears of the loss.
GdkFilterReturn OnXEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
    GdkDisplay* display = gdk_x11_lookup_xdisplay(event->xdestroywindow.display);
    if (display == nullptr) return GDK_FILTER_CONTINUE;
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, event->xdestroywindow.window);
    if (window == nullptr || gdk_window_is_destroyed(window)) return GDK_FILTER_CONTINUE;
    gpointer widget = nullptr;
    gdk_window_get_user_data(window, &widget);
    if (widget == nullptr || !GTK_IS_WINDOW(widget) || gdk_window_get_toplevel(window) != window)
        return GDK_FILTER_REMOVE;  // a window inside a toplevel goes with it

    ++windowsBeingLost;
    // The errors of what was sent before now arrive here, where they are known to be expected.
    XSync(event->xdestroywindow.display, False);
    gdk_x11_display_error_trap_push(display);
    gtk_widget_hide(GTK_WIDGET(widget));
    gtk_widget_unrealize(GTK_WIDGET(widget));
    gdk_x11_display_error_trap_pop_ignored(display);
    CallLater(G_OBJECT(widget), [widget] { CloseLostWindow(GTK_WINDOW(widget)); });
    return GDK_FILTER_REMOVE;
}

}  // namespace

void WatchForeignDestruction() {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
    gdkErrorHandler = XSetErrorHandler(IgnoreErrorsOfLostWindows);
    gdk_window_add_filter(nullptr, OnXEvent, nullptr);
}

void SetCloseWhenDestroyedFromOutside(GtkWindow* window, std::function<void()> close) {
    g_object_set_data_full(G_OBJECT(window), kCloseKey, new std::function<void()>(std::move(close)),
                           [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace host::gtk
