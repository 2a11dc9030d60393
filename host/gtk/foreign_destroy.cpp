#include "host/gtk/foreign_destroy.h"

#include <gdk/gdkx.h>

#include <utility>

#include "host/gtk/lifetime.h"

namespace host::gtk {

namespace {

constexpr const char* kCloseKey = "rozidarude-close-when-destroyed";

void CloseLostWindow(GtkWindow* window) {
    if (auto* close = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(window), kCloseKey)))
        (*close)();
    else if (GTK_IS_DIALOG(window))
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    else
        gtk_widget_destroy(GTK_WIDGET(window));
}

// Sees the DestroyNotify before GDK does. GDK would take its window for lost and leave GTK to
// unrealize widgets on a window it no longer has (criticals on the way). Instead the widgets are
// hidden and unrealized now, in the ordinary way (the errors of the requests that makes fall to
// the trap kept for the whole run), and GDK never hears of the loss.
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

    gtk_widget_hide(GTK_WIDGET(widget));
    gtk_widget_unrealize(GTK_WIDGET(widget));
    CallLater(G_OBJECT(widget), [widget] { CloseLostWindow(GTK_WINDOW(widget)); });
    return GDK_FILTER_REMOVE;
}

}  // namespace

void WatchForeignDestruction() {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    // GDK ends the program at an X error no trap of its own takes. The requests already on their
    // way to a window another client destroyed fail at any moment, their errors read whenever GDK
    // next reads the connection, often inside one of its own short traps, where no handler of
    // ours would see them. So one trap stays for the whole run, beneath GDK's own, which keep
    // their errors; the program outlives the window it lost.
    gdk_x11_display_error_trap_push(display);
    gdk_window_add_filter(nullptr, OnXEvent, nullptr);
}

void SetCloseWhenDestroyedFromOutside(GtkWindow* window, std::function<void()> close) {
    g_object_set_data_full(G_OBJECT(window), kCloseKey, new std::function<void()>(std::move(close)),
                           [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace host::gtk
