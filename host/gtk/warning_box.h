#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace host::gtk {

// The program's window that has the keyboard, or null.
GtkWindow* ActiveWindow();

// A warning the user acknowledges, over the program's active window. It returns at once: the box
// goes when the user closes it, so no signal handler waits in a loop of its own for it.
void ShowWarning(const std::string& text);

// What Escape and the question's close box answer.
enum class Dismissal { Other, Default };

// The answers' response ids, for code that answers a question on the user's behalf
// (gtk_dialog_response) while it is asked.
constexpr int kOtherAnswer = 1;
constexpr int kDefaultAnswer = 2;

enum class Answer { Default, Other };

// Where the default answer goes: last, or first when it is the cancelling one (GNOME puts the
// cancelling button first and the action last).
enum class DefaultPlace { Last, First };

struct Question {
    std::string text;
    std::string defaultAnswer;
    std::string otherAnswer;
    // Titled with the program's name unless given a title of its own.
    const char* title = nullptr;
    Dismissal dismissal = Dismissal::Other;
    DefaultPlace place = DefaultPlace::Last;
};

// A warning with two answers over the program's active window: Answer::Default for the default
// one (also Enter), Answer::Other for the other; Escape and the close box give the other unless
// told otherwise. It returns at once with the question's box: `answered` is told once the user
// answers, and the box goes then. No signal handler waits in a loop of its own for the answer.
GtkDialog* AskQuestion(const Question& question, std::function<void(Answer)> answered);

}  // namespace host::gtk
