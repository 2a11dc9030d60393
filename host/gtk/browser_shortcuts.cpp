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
constexpr guint kZoomShownMilliseconds = 1500;

// The program's window while it exists, for Ctrl+Q in any window.
GtkWindow* programWindow = nullptr;

// Ctrl+Q closes the program's window as its close box does, which ends the program.
void closeProgramWindow() {
    if (programWindow != nullptr) gtk_window_close(programWindow);
}

// The shortcuts of one window that holds a view, and the zoom level they show for a moment at the
// top of the view, without taking the keyboard. Owned by the window's key handler; the view and
// the popover are watched, since either may go first when the window is destroyed.
class WindowShortcuts {
public:
    explicit WindowShortcuts(WebKitWebView* view) : view_(view) {
        g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    ~WindowShortcuts() {
        if (timeout_ != 0) g_source_remove(timeout_);
        if (popover_ != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(popover_), reinterpret_cast<gpointer*>(&popover_));
        if (view_ != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    WindowShortcuts(const WindowShortcuts&) = delete;
    WindowShortcuts& operator=(const WindowShortcuts&) = delete;

    static gboolean onKey(GtkWidget* window, GdkEventKey* event, gpointer self);

private:
    gboolean act(BrowserKey key, GtkWidget* window);
    void setZoom(double level);
    void showZoom(double level);

    WebKitWebView* view_;
    GtkWidget* popover_ = nullptr;  // made on the first change; goes with the view
    GtkWidget* label_ = nullptr;
    guint timeout_ = 0;
};

// The server's pages keep their zoom level for the next run.
void WindowShortcuts::setZoom(double level) {
    webkit_web_view_set_zoom_level(view_, level);
    if (TrustedSite* site = TrustedSite::Of(view_)) site->zoomChanged(view_);
    showZoom(webkit_web_view_get_zoom_level(view_));
}

void WindowShortcuts::showZoom(double level) {
    if (popover_ == nullptr) {
        if (label_ != nullptr) return;  // the popover went: the window is going
        popover_ = gtk_popover_new(GTK_WIDGET(view_));
        gtk_popover_set_modal(GTK_POPOVER(popover_), FALSE);
        gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);
        g_object_add_weak_pointer(G_OBJECT(popover_), reinterpret_cast<gpointer*>(&popover_));
        label_ = gtk_label_new("");
        gtk_widget_set_margin_start(label_, 6);
        gtk_widget_set_margin_end(label_, 6);
        gtk_container_add(GTK_CONTAINER(popover_), label_);
        atk_object_set_accessible_id(gtk_widget_get_accessible(label_), "ZoomLevel");
    }
    const long percent = std::lround(level * 100);
    // TRANSLATORS: the zoom level shown for a moment, "110%"; German writes "110 %".
    gtk_label_set_text(GTK_LABEL(label_), Fill(_("{1}%"), {std::to_string(percent)}).c_str());
    const GdkRectangle top = {gtk_widget_get_allocated_width(GTK_WIDGET(view_)) / 2, 0, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover_), &top);
    gtk_widget_show_all(label_);
    gtk_popover_popup(GTK_POPOVER(popover_));
    if (timeout_ != 0) g_source_remove(timeout_);
    timeout_ = g_timeout_add(
        kZoomShownMilliseconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WindowShortcuts*>(data);
            self->timeout_ = 0;
            if (self->popover_ != nullptr) gtk_popover_popdown(GTK_POPOVER(self->popover_));
            return G_SOURCE_REMOVE;
        },
        this);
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

gboolean WindowShortcuts::onKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WindowShortcuts*>(data);
    if (self->view_ == nullptr) return FALSE;  // the window is going
    return self->act(BrowserKeyOf(*event), window);
}

gboolean WindowShortcuts::act(BrowserKey key, GtkWidget* widget) {
    WebKitWebView* view = view_;
    switch (key) {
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
            setZoom(webkit_web_view_get_zoom_level(view) * kZoomStep);
            break;
        case BrowserKey::ZoomOut:
            setZoom(webkit_web_view_get_zoom_level(view) / kZoomStep);
            break;
        case BrowserKey::ZoomReset:
            setZoom(1.0);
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
    if (kind == ShortcutWindow::Program) {
        if (programWindow != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(programWindow),
                                         reinterpret_cast<gpointer*>(&programWindow));
        programWindow = window;
        g_object_add_weak_pointer(G_OBJECT(programWindow), reinterpret_cast<gpointer*>(&programWindow));
    }
    g_signal_connect_data(
        window, "key-press-event", G_CALLBACK(WindowShortcuts::onKey), new WindowShortcuts(view),
        [](gpointer data, GClosure*) { delete static_cast<WindowShortcuts*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace host::gtk
