#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gtk/browser_control.h"
#include "host/gtk/frame_geometry.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/host_state.h"
#include "host/gtk/lifetime.h"
#include "host/gtk/window_layout.h"
#include "host/native.h"

namespace host::gtk {

// One loaded form as a GTK window: created hidden from its design, destroyed with the form's
// unload. User input and the views' navigations go up to the form as native events.
class GtkNativeWindow final : public NativeWindow {
public:
    GtkNativeWindow(HostState& state, std::string formName, const FormDesign& design, NativeEvents& events);
    ~GtkNativeWindow() override;

    void show(ShowMode mode, Activation activation) override;
    void present() override;
    void requestAttention() override;
    Twips outerWidth() const override { return toTwips(geometry_.outerWidth()); }
    Twips outerHeight() const override { return toTwips(geometry_.outerHeight()); }
    void setOuterWidth(Twips width) override { geometry_.setOuterWidth(toPixels(width)); }
    void setOuterHeight(Twips height) override { geometry_.setOuterHeight(toPixels(height)); }
    std::string text(std::string_view control) const override;
    void setText(std::string_view control, std::string_view text) override;
    void focus(std::string_view control) override;
    void navigate(std::string_view control, std::string_view address) override;
    void reload(std::string_view control) override;
    void stop(std::string_view control) override;
    Twips controlWidth(std::string_view control) const override;
    Twips controlHeight(std::string_view control) const override;
    void setControlWidth(std::string_view control, Twips width) override;
    void setControlHeight(std::string_view control, Twips height) override;
    void setCovered(std::string_view control, bool covered) override;
    void askPagesToClose(std::string_view control) override;
    void showBar(std::string_view control, const MessageBarContent& content) override;
    void hideBar(std::string_view control) override;

private:
    // What a signal handler of one control needs; owned by the window, outlived by nothing.
    struct Binding {
        GtkNativeWindow* window;
        std::string control;
        gpointer instance;  // the widget whose signal it handles
    };

    int toPixels(Twips twips) const;
    Twips toTwips(int pixels) const { return static_cast<Twips>(pixels) * state_.twipsPerPixel; }
    GtkWidget* widget(std::string_view control) const;
    const ControlDesign& design(std::string_view control) const;
    MessageBar& messageBar(std::string_view control) const;
    BrowserControl& browser(std::string_view control) const;
    // Connected with the control's binding as data, and left by it.
    void connectControl(gpointer instance, const char* signal, GCallback callback, std::string control);
    void connectControls();
    void applyIcon();
    // The program's main window while it is shown, else none.
    GtkWindow* shownMainWindow() const;
    void restoreMinimized();

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean onFrameChanged(GtkWidget*, GdkEvent*, gpointer self);
    static void onRealize(GtkWidget*, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void onClicked(GtkButton*, gpointer binding);
    static void onBarAction(GtkButton*, gpointer binding);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer binding);

    HostState& state_;
    std::string formName_;
    FormDesign design_;
    NativeEvents& events_;
    GObjectPtr<GtkWidget> window_;
    Controls controls_;
    MessageBars messageBars_;
    FrameGeometry geometry_;
    std::map<std::string, std::unique_ptr<BrowserControl>, std::less<>> browsers_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    // Tells what comes back later (a key press's end, an answer, an idle call) whether this
    // window is still there.
    Lifetime lifetime_;
    // Shown without the keyboard, the dialog belongs to the main window only once the user comes
    // to the program: a window manager may raise a window together with a dialog of its own
    // (xfwm4 does), which would put the main window over the program the user works in.
    bool ownedOnceActive_ = false;
    // Told to be modal until first active, so that the compositor places it as such.
    bool placedAsModal_ = false;
};

}  // namespace host::gtk
