#include "host/gtk/browser_shortcuts.h"

#include <cmath>
#include <string>

#include "host/gtk/find_bar.h"
#include "host/gtk/key_codes.h"
#include "host/gtk/trusted_site.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

constexpr double kZoomStep = 1.1;
constexpr const char* kProgramWindowKey = "rozidarude-program-window";

// Ctrl+Q closes the program's window as its close box does, which ends the program.
void closeProgramWindow() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
        if (g_object_get_data(G_OBJECT(item->data), kProgramWindowKey) != nullptr)
            gtk_window_close(GTK_WINDOW(item->data));
    g_list_free(toplevels);
}

constexpr const char* kZoomShownKey = "rozidarude-zoom-shown";
constexpr guint kZoomShownMilliseconds = 1500;

// The zoom level shown for a moment at the top of the view, without taking the keyboard.
struct ZoomShown {
    ~ZoomShown() {
        if (timeout != 0) g_source_remove(timeout);
        if (popover != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(popover), reinterpret_cast<gpointer*>(&popover));
    }
    GtkWidget* popover = nullptr;  // weak; goes with the view's window
    GtkWidget* label = nullptr;
    guint timeout = 0;
};

void showZoom(WebKitWebView* view, double level) {
    auto* shown = static_cast<ZoomShown*>(g_object_get_data(G_OBJECT(view), kZoomShownKey));
    if (shown != nullptr && shown->popover == nullptr) return;  // the window is going
    if (shown == nullptr) {
        shown = new ZoomShown;
        shown->popover = gtk_popover_new(GTK_WIDGET(view));
        gtk_popover_set_modal(GTK_POPOVER(shown->popover), FALSE);
        gtk_popover_set_position(GTK_POPOVER(shown->popover), GTK_POS_BOTTOM);
        g_object_add_weak_pointer(G_OBJECT(shown->popover), reinterpret_cast<gpointer*>(&shown->popover));
        shown->label = gtk_label_new("");
        gtk_widget_set_margin_start(shown->label, 6);
        gtk_widget_set_margin_end(shown->label, 6);
        gtk_container_add(GTK_CONTAINER(shown->popover), shown->label);
        atk_object_set_accessible_id(gtk_widget_get_accessible(shown->label), "ZoomLevel");
        g_object_set_data_full(G_OBJECT(view), kZoomShownKey, shown,
                               [](gpointer data) { delete static_cast<ZoomShown*>(data); });
    }
    const long percent = std::lround(level * 100);
    // TRANSLATORS: the zoom level shown for a moment, "110%"; German writes "110 %".
    gtk_label_set_text(GTK_LABEL(shown->label), Fill(_("{1}%"), {std::to_string(percent)}).c_str());
    const GdkRectangle top = {gtk_widget_get_allocated_width(GTK_WIDGET(view)) / 2, 0, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(shown->popover), &top);
    gtk_widget_show_all(shown->label);
    gtk_popover_popup(GTK_POPOVER(shown->popover));
    if (shown->timeout != 0) g_source_remove(shown->timeout);
    shown->timeout = g_timeout_add(
        kZoomShownMilliseconds,
        [](gpointer data) -> gboolean {
            auto* shown = static_cast<ZoomShown*>(data);
            shown->timeout = 0;
            gtk_popover_popdown(GTK_POPOVER(shown->popover));
            return G_SOURCE_REMOVE;
        },
        shown);
}

// The server's pages keep their zoom level for the next run.
void setZoom(WebKitWebView* view, double level) {
    webkit_web_view_set_zoom_level(view, level);
    if (TrustedSite* site = TrustedSite::Of(view)) site->zoomChanged(view);
    showZoom(view, webkit_web_view_get_zoom_level(view));
}

void toggleFullScreen(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(GTK_WINDOW(widget));
    else
        gtk_window_fullscreen(GTK_WINDOW(widget));
}

void print(WebKitWebView* view, GtkWidget* widget) {
    WebKitPrintOperation* print = webkit_print_operation_new(view);
    webkit_print_operation_run_dialog(print, GTK_WINDOW(widget));
    g_object_unref(print);
}

gboolean onShortcut(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    switch (BrowserKeyOf(*event)) {
        case BrowserKey::NoShortcut:
            return FALSE;
        case BrowserKey::Reload:
            webkit_web_view_reload(view);
            break;
        case BrowserKey::ReloadBypassingCache:
            webkit_web_view_reload_bypass_cache(view);
            break;
        case BrowserKey::Back:
            webkit_web_view_go_back(view);
            break;
        case BrowserKey::Forward:
            webkit_web_view_go_forward(view);
            break;
        case BrowserKey::ZoomIn:
            setZoom(view, webkit_web_view_get_zoom_level(view) * kZoomStep);
            break;
        case BrowserKey::ZoomOut:
            setZoom(view, webkit_web_view_get_zoom_level(view) / kZoomStep);
            break;
        case BrowserKey::ZoomReset:
            setZoom(view, 1.0);
            break;
        case BrowserKey::OpenFind:
            return Find(view, FindStep::Open);
        case BrowserKey::FindNext:
            return Find(view, FindStep::Next);
        case BrowserKey::FindPrevious:
            return Find(view, FindStep::Previous);
        case BrowserKey::Print:
            print(view, widget);
            break;
        case BrowserKey::CloseWindow:
            // Through the window manager's path: the same delete event as the close box.
            gtk_window_close(GTK_WINDOW(widget));
            break;
        case BrowserKey::CloseProgramWindow:
            closeProgramWindow();
            break;
        case BrowserKey::FullScreen:
            toggleFullScreen(widget);
            break;
    }
    return TRUE;
}

}  // namespace

void InstallBrowserShortcuts(GtkWindow* window, WebKitWebView* view, ShortcutWindow kind) {
    if (kind == ShortcutWindow::Program) g_object_set_data(G_OBJECT(window), kProgramWindowKey, window);
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(onShortcut), view, G_CONNECT_DEFAULT);
}

}  // namespace host::gtk
