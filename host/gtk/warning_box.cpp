#include "host/gtk/warning_box.h"

#include "host/gtk/utf8.h"

namespace host::gtk {

GtkWindow* ActiveWindow() {
    GtkWindow* active = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
        if (gtk_window_is_active(GTK_WINDOW(item->data))) active = GTK_WINDOW(item->data);
    g_list_free(toplevels);
    return active;
}

namespace {

// A warning box over the program's active window, or centred on the screen without one.
GtkWidget* newWarningBox(const std::string& text, GtkButtonsType buttons, const char* title = nullptr) {
    GtkWindow* owner = ActiveWindow();
    GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, buttons, "%s",
                                            ValidUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), title != nullptr ? title : g_get_application_name());
    gtk_window_set_position(GTK_WINDOW(box), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    return box;
}

}  // namespace

void ShowWarning(const std::string& text) {
    GtkWidget* box = newWarningBox(text, GTK_BUTTONS_OK);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

bool AskQuestion(const std::string& text, const std::string& defaultAnswer, const std::string& otherAnswer,
                 Dismissal dismissal, const char* title) {
    enum { kOther = 1, kDefault = 2 };
    GtkWidget* box = newWarningBox(text, GTK_BUTTONS_NONE, title);
    gtk_dialog_add_button(GTK_DIALOG(box), otherAnswer.c_str(), kOther);
    gtk_dialog_add_button(GTK_DIALOG(box), defaultAnswer.c_str(), kDefault);
    gtk_dialog_set_default_response(GTK_DIALOG(box), kDefault);
    const int answer = gtk_dialog_run(GTK_DIALOG(box));
    const bool chosen = answer == kDefault || (answer != kOther && dismissal == Dismissal::Default);
    gtk_widget_destroy(box);
    return chosen;
}

}  // namespace host::gtk
