#include "host/gtk/native_window.h"

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/gtk/attention.h"
#include "host/gtk/browser_shortcuts.h"
#include "host/gtk/downloads.h"
#include "host/gtk/foreign_destroy.h"
#include "host/gtk/key_codes.h"
#include "host/gtk/lifetime.h"
#include "host/gtk/message_bar.h"
#include "host/gtk/utf8.h"
#include "host/host.h"

namespace host::gtk {

namespace {

constexpr const char* kIconResourceFolder = "/org/rozidarude/Launcher/icons/";

GtkWidget* newWindow() { return GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))); }

}  // namespace

GtkNativeWindow::GtkNativeWindow(HostState& state, std::string formName, const FormDesign& design,
                                 NativeEvents& events)
    : state_(state),
      formName_(std::move(formName)),
      design_(design),
      events_(events),
      window_(GObjectPtr<GtkWidget>::adoptRef(newWindow())),
      geometry_(GTK_WINDOW(window_.get())) {
    GtkWindow* window = GTK_WINDOW(window_.get());
    gtk_window_set_title(window, design_.caption.c_str());
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (state_.application) gtk_window_set_application(window, state_.application.get());
    if (design_.frame == FrameStyle::FixedDialog) {
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (design_.taskbar == Taskbar::Hidden) {
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
    }
    applyIcon();
    controls_ = BuildLayout(
        window, design_, [this](Twips twips) { return toPixels(twips); }, state_.webContext.get(),
        messageBars_);
    connectControls();

    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
    // Closed as by the close box, unless the window has gone with its form already.
    SetCloseWhenDestroyedFromOutside(window, [this, watch = lifetime_.watch()] {
        if (watch.alive()) events_.nativeCloseRequested(PageGuards::Skip);  // its pages are gone already
    });
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    gtk_widget_add_events(window_.get(), GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "property-notify-event", G_CALLBACK(onFrameChanged), this);
    g_signal_connect(window, "map-event", G_CALLBACK(onFrameChanged), this);
    g_signal_connect(window, "realize", G_CALLBACK(onRealize), this);
    if (design_.frame == FrameStyle::FixedDialog)
        g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), this);
    state_.windows.push_back(this);
}

// Handlers first, so that nothing reaches this window while GTK takes it apart.
GtkNativeWindow::~GtkNativeWindow() {
    lifetime_.end();
    std::erase(state_.windows, this);
    if (gtk_window_is_active(GTK_WINDOW(window_.get()))) state_.activeWindowClosedAt = g_get_monotonic_time();
    browsers_.clear();
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    for (const auto& binding : bindings_)
        g_signal_handlers_disconnect_by_data(binding->instance, binding.get());
    gtk_widget_destroy(window_.get());
}

int GtkNativeWindow::toPixels(Twips twips) const {
    return static_cast<int>(std::lround(twips / state_.twipsPerPixel));
}

void GtkNativeWindow::connectControl(gpointer instance, const char* signal, GCallback callback,
                                     std::string control) {
    bindings_.push_back(std::make_unique<Binding>(Binding{this, std::move(control), instance}));
    g_signal_connect(instance, signal, callback, bindings_.back().get());
}

void GtkNativeWindow::connectControls() {
    for (const ControlDesign& c : design_.controls) {
        GtkWidget* control = widget(c.name);
        switch (c.kind) {
            case ControlKind::TextBox:
                connectControl(control, "key-press-event", G_CALLBACK(onKeyPress), c.name);
                break;
            case ControlKind::CommandButton:
                connectControl(control, "clicked", G_CALLBACK(onClicked), c.name);
                break;
            case ControlKind::MessageBar:
                connectControl(messageBar(c.name).button(), "clicked", G_CALLBACK(onBarAction), c.name);
                break;
            case ControlKind::BrowserView: {
                auto browser = std::make_unique<BrowserControl>(WEBKIT_WEB_VIEW(control), c.name, events_,
                                                                c.contextCommands);
                // Reload goes to the form before the window's other shortcuts see it.
                browser->takeReloadKeys(GTK_WINDOW(window_.get()));
                InstallBrowserShortcuts(GTK_WINDOW(window_.get()), WEBKIT_WEB_VIEW(control),
                                        ShortcutWindow::Program);
                browsers_.emplace(c.name, std::move(browser));
                break;
            }
        }
    }
}

void GtkNativeWindow::applyIcon() {
    if (design_.icon.empty()) return;
    GList* icons = nullptr;
    for (const char* size : {"16", "32"}) {
        std::string path = std::string(kIconResourceFolder) + design_.icon + "-" + size + ".png";
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), nullptr))
            icons = g_list_append(icons, pixbuf);
    }
    if (icons != nullptr) gtk_window_set_icon_list(GTK_WINDOW(window_.get()), icons);
    g_list_free_full(icons, g_object_unref);
}

const ControlDesign& GtkNativeWindow::design(std::string_view control) const {
    const ControlDesign* found = design_.control(control);
    if (found == nullptr) throw RuntimeError(formName_ + " has no control named " + std::string(control));
    return *found;
}

GtkWidget* GtkNativeWindow::widget(std::string_view control) const {
    auto found = controls_.find(control);
    if (found == controls_.end())
        throw RuntimeError(formName_ + " has no control named " + std::string(control));
    return found->second;
}

BrowserControl& GtkNativeWindow::browser(std::string_view control) const {
    auto found = browsers_.find(control);
    if (found == browsers_.end()) throw RuntimeError(std::string(control) + " is not a browser view");
    return *found->second;
}

GtkWindow* GtkNativeWindow::shownMainWindow() const {
    for (GtkNativeWindow* other : state_.windows)
        if (other != this && other->design_.frame == FrameStyle::Sizable &&
            gtk_widget_get_visible(other->window_.get()))
            return GTK_WINDOW(other->window_.get());
    return nullptr;
}

void GtkNativeWindow::show(ShowMode mode, Activation activation) {
    GtkWindow* window = GTK_WINDOW(window_.get());
    gtk_window_set_modal(window, mode == ShowMode::Modal);
    if (design_.frame == FrameStyle::FixedDialog) {
        // Kept above the main window by every window manager and compositor, and centred over
        // it where the program places windows; with no main window shown, centred on the screen.
        GtkWindow* owner = shownMainWindow();
        ownedOnceActive_ = owner != nullptr && activation == Activation::LeaveFocus &&
                           !gtk_widget_get_visible(window_.get());
        if (ownedOnceActive_) owner = nullptr;
        gtk_window_set_transient_for(window, owner);
        gtk_window_set_position(window, owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
        if (owner != nullptr && !ProgramPlacesWindows() && !gtk_widget_get_visible(window_.get())) {
            // A compositor that places windows itself centres a dialog over its window only when
            // told it is modal (mutter; it puts others at the top left). The hint is the
            // compositor's alone (the program's windows are not blocked), and only until the
            // dialog is first active, placed by then: afterwards the main window takes the
            // keyboard again when clicked.
            gtk_widget_realize(window_.get());
            gdk_window_set_modal_hint(gtk_widget_get_window(window_.get()), TRUE);
            placedAsModal_ = true;
        }
    } else if (!gtk_widget_get_visible(window_.get()) && !ProgramPlacesWindows() &&
               geometry_.fillsWorkArea()) {
        // The compositor places the window and would let a window that does not fit run off the
        // screen; maximized, it fills the work area and keeps its designed size for later.
        gtk_window_maximize(window);
    }
    if (activation == Activation::LeaveFocus) {
        // Shown where the window manager puts it, without the keyboard; one shown already stays
        // where it is in the stack.
        if (gtk_widget_get_visible(window_.get())) return;
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_widget_show_all(window_.get());
        gtk_window_set_focus_on_map(window, TRUE);
        return;
    }
    gtk_widget_show_all(window_.get());
    gtk_window_present(window);
}

void GtkNativeWindow::present() {
    GtkWindow* window = GTK_WINDOW(window_.get());
    gtk_window_deiconify(window);
    gtk_window_present(window);
}

void GtkNativeWindow::requestAttention() { AskForAttention(GTK_WINDOW(window_.get())); }

std::string GtkNativeWindow::text(std::string_view control) const {
    GtkWidget* entry = widget(control);
    if (!GTK_IS_ENTRY(entry)) throw RuntimeError(std::string(control) + " holds no text");
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

void GtkNativeWindow::setText(std::string_view control, std::string_view text) {
    GtkWidget* entry = widget(control);
    if (!GTK_IS_ENTRY(entry)) throw RuntimeError(std::string(control) + " holds no text");
    gtk_entry_set_text(GTK_ENTRY(entry), ValidUtf8(text).c_str());
}

void GtkNativeWindow::focus(std::string_view control) { gtk_widget_grab_focus(widget(control)); }

void GtkNativeWindow::navigate(std::string_view control, std::string_view address) {
    browser(control).navigate(address);
}

void GtkNativeWindow::reload(std::string_view control) { browser(control).reload(); }

void GtkNativeWindow::setCovered(std::string_view control, bool covered) {
    browser(control).setCovered(covered);
}

void GtkNativeWindow::askPagesToClose(std::string_view control) { browser(control).askToClose(); }

void GtkNativeWindow::stop(std::string_view control) { browser(control).stop(); }

Twips GtkNativeWindow::controlWidth(std::string_view control) const {
    return toTwips(gtk_widget_get_allocated_width(widget(control)));
}

Twips GtkNativeWindow::controlHeight(std::string_view control) const {
    return toTwips(gtk_widget_get_allocated_height(widget(control)));
}

void GtkNativeWindow::setControlWidth(std::string_view control, Twips width) {
    if (design(control).placement != Placement::AsDesigned)
        throw RuntimeError(std::string(control) + " is placed by its window; its size follows the window");
    int height = 0;
    gtk_widget_get_size_request(widget(control), nullptr, &height);
    gtk_widget_set_size_request(widget(control), toPixels(width), height);
}

void GtkNativeWindow::setControlHeight(std::string_view control, Twips height) {
    if (design(control).placement != Placement::AsDesigned)
        throw RuntimeError(std::string(control) + " is placed by its window; its size follows the window");
    int width = 0;
    gtk_widget_get_size_request(widget(control), &width, nullptr);
    gtk_widget_set_size_request(widget(control), width, toPixels(height));
}

void GtkNativeWindow::showBar(std::string_view control, const MessageBarContent& content) {
    messageBar(control).show(content);
}

void GtkNativeWindow::hideBar(std::string_view control) { messageBar(control).hide(); }

MessageBar& GtkNativeWindow::messageBar(std::string_view control) const {
    auto found = messageBars_.find(control);
    if (found == messageBars_.end()) throw RuntimeError(std::string(control) + " is not a message bar");
    return *found->second;
}

gboolean GtkNativeWindow::onDelete(GtkWidget* widget, GdkEvent*, gpointer self) {
    // Unloading destroys the window; GTK must not destroy it a second time. A question about
    // running downloads is answered later, when this window may have gone with its form.
    auto* window = static_cast<GtkNativeWindow*>(self);
    CloseUnlessDownloadsKept(GTK_WINDOW(widget),
                             [window, watch = window->lifetime_.watch()](PageGuards guards) {
                                 if (watch.alive()) window->events_.nativeCloseRequested(guards);
                             });
    return TRUE;
}

void GtkNativeWindow::onActiveChanged(GObject* object, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (!gtk_window_is_active(GTK_WINDOW(object))) return;
    self->state_.everActive = true;
    // Placed by now, and its first activation is what a modal one would have had.
    if (std::exchange(self->placedAsModal_, false))
        gdk_window_set_modal_hint(gtk_widget_get_window(GTK_WIDGET(object)), FALSE);
    for (GtkNativeWindow* window : self->state_.windows)
        if (std::exchange(window->ownedOnceActive_, false))
            gtk_window_set_transient_for(GTK_WINDOW(window->window_.get()), window->shownMainWindow());
    // The user has come back: no window of the program needs to ask for them any more.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
        gtk_window_set_urgency_hint(GTK_WINDOW(item->data), FALSE);
    g_list_free(toplevels);
    self->events_.nativeActivated();
}

void GtkNativeWindow::onRealize(GtkWidget* widget, gpointer self) {
    auto* window = static_cast<GtkNativeWindow*>(self);
    if (window->design_.frame == FrameStyle::FixedDialog) {
        // No minimize or maximize: a dialog that can only be moved and closed.
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
        gdk_window_set_decorations(
            gdkWindow, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
        // KWin offers Minimize on every dialog whatever its functions say; it leaves it out only
        // for windows that are not part of the window list, such as utility windows, which it
        // otherwise keeps above their main window and places as dialogs.
        GdkScreen* screen = gtk_widget_get_screen(widget);
        if (GDK_IS_X11_SCREEN(screen) &&
            g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "KWin") == 0)
            gdk_window_set_type_hint(gdkWindow, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
}

gboolean GtkNativeWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0 ||
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0)
        return FALSE;
    // A window manager that minimizes the dialog anyway leaves nothing on screen that leads
    // back to it, so it comes back at once; after the other events of the moment, so that a
    // main window minimized together with it counts.
    auto* window = static_cast<GtkNativeWindow*>(self);
    CallLater(
        window->lifetime_.watch(), [window] { window->restoreMinimized(); }, G_PRIORITY_DEFAULT_IDLE);
    return FALSE;
}

void GtkNativeWindow::restoreMinimized() {
    const auto minimized = [](GtkWidget* widget) {
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        return gdkWindow != nullptr && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    };
    if (!minimized(window_.get())) return;
    // Minimized with the main window it belongs to, it comes back with that window.
    GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(window_.get()));
    if (owner != nullptr && minimized(GTK_WIDGET(owner))) return;
    // Back where it was, without taking the keyboard from wherever the user went.
    GdkWindow* gdkWindow = gtk_widget_get_window(window_.get());
    gdk_window_set_focus_on_map(gdkWindow, FALSE);
    gdk_window_deiconify(gdkWindow);
    gdk_window_set_focus_on_map(gdkWindow, TRUE);
}

gboolean GtkNativeWindow::onFrameChanged(GtkWidget*, GdkEvent* event, gpointer self) {
    if (event->type == GDK_PROPERTY_NOTIFY &&
        event->property.atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
        return FALSE;
    static_cast<GtkNativeWindow*>(self)->geometry_.frameChanged();
    return FALSE;
}

void GtkNativeWindow::onClicked(GtkButton*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    binding->window->events_.nativeClicked(binding->control);
}

void GtkNativeWindow::onBarAction(GtkButton*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    binding->window->events_.nativeBarAction(binding->control);
}

gboolean GtkNativeWindow::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    const auto code = KeyPressCodeOf(*event);
    if (!code) return FALSE;
    const Lifetime::Watch watch = binding->window->lifetime_.watch();
    binding->window->events_.nativeKeyPress(binding->control, *code);
    // The key goes on to the text box as usual, unless the handler closed the window.
    return watch.alive() ? FALSE : TRUE;
}

}  // namespace host::gtk
