/*
 * Builds and drives a GTK info bar that holds two wrapping labels and one action button. The
 * constructor assembles the widgets once and keeps its own reference to the bar. It also marks the
 * bar and the button no-show-all, so only show and hide decide their visibility. show then fills
 * the labels, the button and the accessible name from a MessageBarContent and reveals the bar.
 */
#include "host/gtk/message_bar.h"

#include <string>

#include "host/gtk/utf8.h"

namespace host::gtk {

namespace {

void setLabel(GtkWidget* label, const std::string& text) {
    // The text is set only when it changed, and an empty text hides its label so that it takes no
    // room.
    if (text != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_set_visible(label, !text.empty());
}

GtkWidget* wrappingLabel() {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    return label;
}

}  // namespace

// Sinking the floating reference makes bar_ the owner, so the bar outlives its removal from any
// window.
MessageBar::MessageBar()
    : bar_(GObjectPtr<GtkWidget>::adoptRef(GTK_WIDGET(g_object_ref_sink(gtk_info_bar_new())))),
      message_(wrappingLabel()),
      next_(wrappingLabel()),
      button_(gtk_button_new_with_label("")) {
    GtkInfoBar* bar = GTK_INFO_BAR(bar_.get());
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    for (GtkWidget* label : {message_, next_}) gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), texts);
    gtk_info_bar_add_action_widget(bar, button_, GTK_RESPONSE_NONE);
    // The labels are made visible here, before the bar becomes no-show-all; from then on setLabel
    // alone hides or shows each one.
    gtk_widget_show_all(texts);
    // Shown and hidden only by what the bar says, never by showing the window.
    gtk_widget_set_no_show_all(bar_.get(), TRUE);
    // Without this, showing the window would reveal an empty, unlabelled button.
    gtk_widget_set_no_show_all(button_, TRUE);
    atk_object_set_role(gtk_widget_get_accessible(bar_.get()), ATK_ROLE_ALERT);
}

void MessageBar::show(const MessageBarContent& content) {
    const std::string message = ValidUtf8(content.message);
    setLabel(message_, message);
    setLabel(next_, ValidUtf8(content.next));
    // An empty action keeps the old label but hides the button.
    if (!content.action.empty()) gtk_button_set_label(GTK_BUTTON(button_), content.action.c_str());
    gtk_widget_set_visible(button_, !content.action.empty());
    AtkObject* accessible = gtk_widget_get_accessible(bar_.get());
    const char* name = atk_object_get_name(accessible);
    // The alert is renamed only when its sentence differs from the current name.
    if (name == nullptr || message != name) atk_object_set_name(accessible, message.c_str());
    gtk_widget_show(bar_.get());
}

void MessageBar::hide() { gtk_widget_hide(bar_.get()); }

}  // namespace host::gtk
