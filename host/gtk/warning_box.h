#pragma once

#include <gtk/gtk.h>

#include <string>

namespace host::gtk {

// The program's window that has the keyboard, or null.
GtkWindow* ActiveWindow();

// A warning the user acknowledges, over the program's active window; blocks like a modal window
// while events go on.
void ShowWarning(const std::string& text);

// What Escape and the question's close box answer.
enum class Dismissal { Other, Default };

// A warning with two answers over the program's active window: true for the default one (also
// Enter), false for the other; Escape and the close box give the other unless told otherwise.
// Titled with the program's name unless given a title of its own.
bool AskQuestion(const std::string& text, const std::string& defaultAnswer, const std::string& otherAnswer,
                 Dismissal dismissal = Dismissal::Other, const char* title = nullptr);

}  // namespace host::gtk
