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

// A warning with two answers over the program's active window: true for the default one (also
// Enter), false for the other; Escape and the close box give the other unless told otherwise.
// While it is asked, asking is given the question's box (valid until the call returns). Titled
// with the program's name unless given a title of its own.
bool AskQuestion(const std::string& text, const std::string& defaultAnswer, const std::string& otherAnswer,
                 Dismissal dismissal = Dismissal::Other, const std::function<void(GtkDialog*)>& asking = {},
                 const char* title = nullptr);

}  // namespace host::gtk
