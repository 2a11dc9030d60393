#include "host/gtk/message_bar.h"

#include <string>

#include "host/gtk/utf8.h"

namespace host::gtk {

namespace {

constexpr const char* kMessageKey = "rozidarude-bar-message";
constexpr const char* kNextKey = "rozidarude-bar-next";
constexpr const char* kButtonKey = "rozidarude-bar-button";

GtkWidget* part(GtkWidget* bar, const char* key) { return GTK_WIDGET(g_object_get_data(G_OBJECT(bar), key)); }

void setLabel(GtkWidget* label, const std::string& text) {
    if (text != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_set_visible(label, !text.empty());
}

}  // namespace

GtkWidget* CreateMessageBar() {
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GtkWidget* message = gtk_label_new("");
    GtkWidget* next = gtk_label_new("");
    for (GtkWidget* label : {message, next}) {
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), texts);
    GtkWidget* button = gtk_button_new_with_label("");
    gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar), button, GTK_RESPONSE_NONE);
    gtk_widget_show_all(texts);
    // Shown and hidden only by what the bar says, never by showing the window.
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_set_no_show_all(button, TRUE);
    g_object_set_data(G_OBJECT(bar), kMessageKey, message);
    g_object_set_data(G_OBJECT(bar), kNextKey, next);
    g_object_set_data(G_OBJECT(bar), kButtonKey, button);
    atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_ALERT);
    return bar;
}

void ShowMessageBar(GtkWidget* bar, const MessageBarContent& content) {
    const std::string message = ValidUtf8(content.message);
    setLabel(part(bar, kMessageKey), message);
    setLabel(part(bar, kNextKey), ValidUtf8(content.next));
    GtkWidget* button = part(bar, kButtonKey);
    if (!content.action.empty()) gtk_button_set_label(GTK_BUTTON(button), content.action.c_str());
    gtk_widget_set_visible(button, !content.action.empty());
    AtkObject* accessible = gtk_widget_get_accessible(bar);
    const char* name = atk_object_get_name(accessible);
    if (name == nullptr || message != name) atk_object_set_name(accessible, message.c_str());
    gtk_widget_show(bar);
}

void HideMessageBar(GtkWidget* bar) { gtk_widget_hide(bar); }

GtkWidget* MessageBarButton(GtkWidget* bar) { return part(bar, kButtonKey); }

}  // namespace host::gtk
