#include "host/gtk/popup_windows.h"

#include <chrono>
#include <cstdio>

#include "host/gtk/browser_shortcuts.h"
#include "host/gtk/downloads.h"
#include "host/gtk/find_bar.h"
#include "host/gtk/lifetime.h"
#include "host/gtk/link_handover.h"
#include "host/gtk/web_view.h"
#include "host/navigation.h"
#include "host/popup_limits.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

struct Popups {
    PopupGate gate;
    int open = 0;
    const void* refusedOwner = nullptr;
    std::function<void()> refused;
};

Popups& popups() {
    static Popups state;
    return state;
}

void onPopupTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : g_get_application_name());
}

void onPopupReady(WebKitWebView* view, gpointer window) {
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(properties, &geometry);
    if (geometry.width > 0 && geometry.height > 0)
        gtk_window_set_default_size(GTK_WINDOW(window), geometry.width, geometry.height);
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(GTK_WINDOW(window));
}

void onPopupClose(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// When the pop-up's page was last asked to close, in monotonic microseconds; 0 when not asked.
constexpr const char* kAskedToCloseKey = "rozidarude-asked-to-close";

// The close box lets the page run its leave-page guard: it closes the window through "close"
// once the page agrees. A page that has not answered within the wait is not waited for again.
// Its downloads go on in the main window, so they ask nothing here.
gboolean onPopupDelete(GtkWidget* popup, GdkEvent*, gpointer view) {
    const auto askedAt = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(popup), kAskedToCloseKey));
    const auto now = static_cast<gsize>(g_get_monotonic_time());
    const auto wait = static_cast<gsize>(std::chrono::microseconds(kPageCloseWait).count());
    if (askedAt != 0 && now - askedAt >= wait) return FALSE;  // closed as it is
    g_object_set_data(G_OBJECT(popup), kAskedToCloseKey, GSIZE_TO_POINTER(now));
    webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
    return TRUE;
}

// A page that puts its leave-page question to the user has answered: whatever the user chose,
// the next close asks it again.
gboolean onPopupQuestion(WebKitWebView*, WebKitScriptDialog* dialog, gpointer popup) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        g_object_set_data(G_OBJECT(popup), kAskedToCloseKey, nullptr);
    return FALSE;
}

// Pop-ups are for the server's own pages. One that the user sends elsewhere hands the address
// to the desktop; if it never showed a page of its own it has nothing left to show, and goes.
gboolean onPopupDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, gpointer window) {
    LinkHandover* links = LinkHandover::Of(view);
    if (links == nullptr) return FALSE;
    if (links->decide(decision, type, LinkHandover::Requester::Other) == LinkHandover::Outcome::Inside)
        return FALSE;
    const char* shown = webkit_web_view_get_uri(view);
    if (shown == nullptr || *shown == '\0' || g_str_equal(shown, "about:blank")) {
        // Not from within the engine's own signal.
        CallLater(G_OBJECT(window), [window] { gtk_widget_destroy(GTK_WIDGET(window)); });
    }
    return TRUE;
}

gboolean onUserInput(GtkWidget*, GdkEvent*, gpointer) {
    popups().gate.UserInput();
    return FALSE;
}

void tellRefused() {
    if (popups().refused) {
        popups().refused();
        return;
    }
    std::fprintf(stderr,
                 _("rozidarude: a page asked for more pop-up windows than allowed (%d for one click, %d in "
                   "all); the others were blocked\n"),
                 kMostPopupsPerGesture, kMostPopupsOpen);
}

}  // namespace

void WatchUserInput(WebKitWebView* view) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(onUserInput), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onUserInput), nullptr);
}

void SetPopupsRefusedHandler(const void* owner, std::function<void()> handler) {
    popups().refusedOwner = owner;
    popups().refused = std::move(handler);
}

void ClearPopupsRefusedHandler(const void* owner) {
    if (popups().refusedOwner != owner) return;  // another has taken over since
    popups().refusedOwner = nullptr;
    popups().refused = {};
}

GtkWidget* CreatePopupWindow(WebKitWebView* opener, WebKitNavigationAction*, gpointer) {
    const std::chrono::milliseconds now{g_get_monotonic_time() / 1000};
    const PopupDecision decision = popups().gate.Ask(now, popups().open);
    if (decision.verdict != PopupVerdict::Open) {
        if (decision.tell) tellRefused();
        return nullptr;  // refused: window.open gives the page null
    }

    GtkWidget* view = webkit_web_view_new_with_related_view(opener);
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(view), webkit_web_view_get_settings(opener));
    ConfigureWebView(WEBKIT_WEB_VIEW(view));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), g_get_application_name());
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
    GtkWidget* openerWindow = gtk_widget_get_toplevel(GTK_WIDGET(opener));
    if (gtk_widget_is_toplevel(openerWindow)) {
        if (GList* icons = gtk_window_get_icon_list(GTK_WINDOW(openerWindow))) {
            gtk_window_set_icon_list(GTK_WINDOW(window), icons);
            g_list_free(icons);
        }
    }
    // A column, so that the find bar and a download's row can go below the page.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), CreateFindBar(WEBKIT_WEB_VIEW(view)), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    g_signal_connect_object(window, "delete-event", G_CALLBACK(onPopupDelete), view, G_CONNECT_DEFAULT);
    g_signal_connect_object(view, "script-dialog", G_CALLBACK(onPopupQuestion), window, G_CONNECT_DEFAULT);
    // Its downloads go on in the main window when it closes, so closing it asks nothing.
    HoldDownloadRows(GTK_WINDOW(window), column, BrowserWindow::Popup);
    ++popups().open;
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { --popups().open; }), nullptr);
    InstallBrowserShortcuts(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), ShortcutWindow::Popup);
    g_signal_connect_object(view, "notify::title", G_CALLBACK(onPopupTitle), window, G_CONNECT_DEFAULT);
    g_signal_connect_object(view, "ready-to-show", G_CALLBACK(onPopupReady), window, G_CONNECT_DEFAULT);
    g_signal_connect_object(view, "close", G_CALLBACK(onPopupClose), window, G_CONNECT_DEFAULT);
    g_signal_connect_object(view, "decide-policy", G_CALLBACK(onPopupDecidePolicy), window,
                            G_CONNECT_DEFAULT);
    return view;
}

}  // namespace host::gtk
