#include "host/gtk/warning_box.h"

#include <utility>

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

// About as wide as a line of text reads well.
constexpr int kWidestLineChars = 60;

// A warning box over the program's active window, or centred on the screen without one.
GtkWidget* newWarningBox(const std::string& text, GtkButtonsType buttons, const char* title = nullptr) {
    GtkWindow* owner = ActiveWindow();
    GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, buttons, "%s",
                                            ValidUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), title != nullptr ? title : g_get_application_name());
    gtk_window_set_position(GTK_WINDOW(box), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    // File names and paths are long words: they wrap anywhere rather than widen the box past the
    // screen's edge.
    GList* labels = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
    for (GList* item = labels; item != nullptr; item = item->next) {
        if (!GTK_IS_LABEL(item->data)) continue;
        gtk_label_set_line_wrap(GTK_LABEL(item->data), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(item->data), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(item->data), kWidestLineChars);
    }
    g_list_free(labels);
    return box;
}

}  // namespace

void ShowWarning(const std::string& text) {
    GtkWidget* box = newWarningBox(text, GTK_BUTTONS_OK);
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
}

namespace {

// A question being asked: whom to tell, and what its close box and Escape mean.
struct Asking {
    std::function<void(Answer)> answered;
    Dismissal dismissal;
};

Answer answerFor(int response, Dismissal dismissal) {
    if (response == kDefaultAnswer) return Answer::Default;
    if (response == kOtherAnswer) return Answer::Other;
    return dismissal == Dismissal::Default ? Answer::Default : Answer::Other;
}

void onQuestionResponse(GtkDialog* box, int response, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    auto answered = std::exchange(asking->answered, {});
    if (!answered) return;
    const Answer answer = answerFor(response, asking->dismissal);
    // Gone (and `asking` with it) before the answer is acted on, which may close the window the
    // box was over.
    gtk_widget_destroy(GTK_WIDGET(box));
    answered(answer);
}

// A box that goes without an answer (the program's end, another client) answers as its close box.
void onQuestionDestroyed(GtkWidget*, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    if (auto answered = std::exchange(asking->answered, {}))
        answered(answerFor(GTK_RESPONSE_NONE, asking->dismissal));
}

}  // namespace

GtkDialog* AskQuestion(const Question& question, std::function<void(Answer)> answered) {
    GtkWidget* box = newWarningBox(question.text, GTK_BUTTONS_NONE, question.title);
    if (question.place == DefaultPlace::First)
        gtk_dialog_add_button(GTK_DIALOG(box), question.defaultAnswer.c_str(), kDefaultAnswer);
    gtk_dialog_add_button(GTK_DIALOG(box), question.otherAnswer.c_str(), kOtherAnswer);
    if (question.place == DefaultPlace::Last)
        gtk_dialog_add_button(GTK_DIALOG(box), question.defaultAnswer.c_str(), kDefaultAnswer);
    gtk_dialog_set_default_response(GTK_DIALOG(box), kDefaultAnswer);
    auto* asking = new Asking{std::move(answered), question.dismissal};
    g_signal_connect(box, "response", G_CALLBACK(onQuestionResponse), asking);
    g_signal_connect_data(
        box, "destroy", G_CALLBACK(onQuestionDestroyed), asking,
        [](gpointer data, GClosure*) { delete static_cast<Asking*>(data); }, G_CONNECT_DEFAULT);
    gtk_widget_show(box);
    return GTK_DIALOG(box);
}

}  // namespace host::gtk
