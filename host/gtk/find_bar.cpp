#include "host/gtk/find_bar.h"

#include <string>

namespace host::gtk {

namespace {

constexpr const char* kBarKey = "rozidarude-find-bar";
// More matches than anybody counts by eye; the bar says "at least" beyond it.
constexpr guint kMostMatches = 1000;
constexpr WebKitFindOptions kOptions =
    static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

struct FindBar {
    GtkWidget* bar;
    GtkWidget* entry;
    GtkWidget* count;
    WebKitWebView* view;
};

FindBar* barOf(WebKitWebView* view) {
    return static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), kBarKey));
}

WebKitFindController* controllerOf(FindBar* bar) { return webkit_web_view_get_find_controller(bar->view); }

void setCount(FindBar* bar, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(bar->count), text.c_str());
}

std::string countText(guint matches) {
    if (matches == 0) return "No matches";
    if (matches == 1) return "1 match";
    if (matches >= kMostMatches) return "At least " + std::to_string(kMostMatches) + " matches";
    return std::to_string(matches) + " matches";
}

void search(FindBar* bar) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(bar->entry));
    WebKitFindController* controller = controllerOf(bar);
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(controller);
        setCount(bar, "");
        return;
    }
    // Counted first: counting after the search takes its highlights off every other match.
    webkit_find_controller_count_matches(controller, text, kOptions, kMostMatches);
    webkit_find_controller_search(controller, text, kOptions, kMostMatches);
}

void step(FindBar* bar, FindStep direction) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(bar->entry));
    if (text == nullptr || *text == '\0') return;
    WebKitFindController* controller = controllerOf(bar);
    // The engine goes on from its last search only while that search is for the bar's text.
    if (g_strcmp0(webkit_find_controller_get_search_text(controller), text) != 0) {
        search(bar);
        return;
    }
    if (direction == FindStep::Previous)
        webkit_find_controller_search_previous(controller);
    else
        webkit_find_controller_search_next(controller);
}

void close(FindBar* bar) {
    webkit_find_controller_search_finish(controllerOf(bar));
    gtk_widget_hide(bar->bar);
    gtk_widget_grab_focus(GTK_WIDGET(bar->view));
}

void open(FindBar* bar) {
    gtk_widget_show(bar->bar);
    gtk_widget_grab_focus(bar->entry);
    gtk_editable_select_region(GTK_EDITABLE(bar->entry), 0, -1);
    search(bar);
}

void clearCount(gpointer box) {
    if (auto* bar = static_cast<FindBar*>(g_object_get_data(G_OBJECT(box), kBarKey))) setCount(bar, "");
}

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (event->keyval == GDK_KEY_Escape && modifiers == 0) {
        close(bar);
        return TRUE;
    }
    if (enter && (modifiers == 0 || modifiers == GDK_SHIFT_MASK)) {
        step(bar, modifiers == GDK_SHIFT_MASK ? FindStep::Previous : FindStep::Next);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

GtkWidget* CreateFindBar(WebKitWebView* view) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 4);
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 30);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
    GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
    GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(previous, "Previous match (Shift+Enter)");
    gtk_widget_set_tooltip_text(next, "Next match (Enter)");
    GtkWidget* count = gtk_label_new("");
    GtkWidget* closeButton = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(closeButton), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(closeButton, "Close (Escape)");
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), count, FALSE, FALSE, 6);
    gtk_box_pack_end(GTK_BOX(box), closeButton, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    // Shown by Ctrl+F alone, never by showing the window.
    gtk_widget_hide(box);
    gtk_widget_set_no_show_all(box, TRUE);

    atk_object_set_name(gtk_widget_get_accessible(previous), "Previous match");
    atk_object_set_name(gtk_widget_get_accessible(next), "Next match");
    atk_object_set_name(gtk_widget_get_accessible(closeButton), "Close the find bar");
    atk_object_set_name(gtk_widget_get_accessible(entry), "Find in page");
    atk_object_set_accessible_id(gtk_widget_get_accessible(box), "FindBar");
    atk_object_set_accessible_id(gtk_widget_get_accessible(entry), "FindText");
    atk_object_set_accessible_id(gtk_widget_get_accessible(count), "FindMatches");

    auto* bar = new FindBar{box, entry, count, view};
    // The bar and the view go with their window; the bar's state goes with the bar.
    g_object_set_data_full(G_OBJECT(box), kBarKey, bar,
                           [](gpointer data) { delete static_cast<FindBar*>(data); });
    g_object_set_data(G_OBJECT(view), kBarKey, bar);
    g_signal_connect_object(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer view) {
                                g_object_set_data(G_OBJECT(view), kBarKey, nullptr);
                            }),
                            view, G_CONNECT_DEFAULT);

    g_signal_connect(entry, "search-changed",
                     G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { search(static_cast<FindBar*>(data)); }),
                     bar);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(onKey), bar);
    // Escape on the bar's buttons, which keep Enter for themselves.
    g_signal_connect(box, "key-press-event", G_CALLBACK(onKey), bar);
    g_signal_connect(entry, "stop-search",
                     G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { close(static_cast<FindBar*>(data)); }),
                     bar);
    g_signal_connect(previous, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         step(static_cast<FindBar*>(data), FindStep::Previous);
                     }),
                     bar);
    g_signal_connect(next, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         step(static_cast<FindBar*>(data), FindStep::Next);
                     }),
                     bar);
    g_signal_connect(closeButton, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer data) { close(static_cast<FindBar*>(data)); }), bar);
    WebKitFindController* controller = webkit_web_view_get_find_controller(view);
    g_signal_connect_object(controller, "counted-matches",
                            G_CALLBACK(+[](WebKitFindController*, guint matches, gpointer box) {
                                auto* bar = static_cast<FindBar*>(g_object_get_data(G_OBJECT(box), kBarKey));
                                if (bar != nullptr && gtk_widget_get_visible(bar->bar))
                                    setCount(bar, countText(matches));
                            }),
                            box, G_CONNECT_DEFAULT);
    // The count was of the page that went: a new page, or none after its process ended.
    g_signal_connect_object(view, "load-changed",
                            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer box) {
                                if (event == WEBKIT_LOAD_COMMITTED) clearCount(box);
                            }),
                            box, G_CONNECT_DEFAULT);
    g_signal_connect_object(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer box) { clearCount(box); }),
        box, G_CONNECT_DEFAULT);
    return box;
}

bool Find(WebKitWebView* view, FindStep direction) {
    FindBar* bar = barOf(view);
    if (bar == nullptr) return false;
    const bool visible = gtk_widget_get_visible(bar->bar);
    if (direction == FindStep::Open || !visible) {
        open(bar);
        return true;
    }
    step(bar, direction);
    return true;
}

}  // namespace host::gtk
