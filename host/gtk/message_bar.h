#pragma once

#include <gtk/gtk.h>

#include "host/design.h"
#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

// A bar across the top of a window, like a browser's info bar: one sentence on what happened,
// one on what happens next, and at most one button. Screen readers meet it as an alert named
// by its sentence. Created hidden; showing the window does not show it.
class MessageBar {
public:
    MessageBar();
    MessageBar(const MessageBar&) = delete;
    MessageBar& operator=(const MessageBar&) = delete;

    GtkWidget* widget() const { return bar_.get(); }
    // The bar's button, whose "clicked" is the bar's action.
    GtkWidget* button() const { return button_; }
    void show(const MessageBarContent& content);
    void hide();

private:
    // Kept for as long as this object, whatever the window does with the widget.
    GObjectPtr<GtkWidget> bar_;
    GtkWidget* message_;
    GtkWidget* next_;
    GtkWidget* button_;
};

}  // namespace host::gtk
