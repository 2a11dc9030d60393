#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dropped_navigation.h"
#include "host/gtk/client_certificates.h"
#include "host/gtk/lifetime.h"
#include "host/native.h"
#include "host/navigation.h"

namespace host::gtk {

// One browser view of a form: its main-frame navigations reported up as they start, are
// answered, progress, finish or fail (with why and for which address), its context menu's
// commands, and reload on the keyboard handed to the form.
class BrowserControl {
public:
    BrowserControl(WebKitWebView* view, std::string control, NativeEvents& events,
                   std::vector<std::string> contextCommands);
    ~BrowserControl();
    BrowserControl(const BrowserControl&) = delete;
    BrowserControl& operator=(const BrowserControl&) = delete;

    void navigate(std::string_view address);
    void reload();
    void stop();
    // Blank over the page, which stays loaded behind (the view sits in a stack with a cover).
    void setCovered(bool covered);
    // Lets the page run its leave-page guard; nativePagesClosed follows once it may close.
    void askToClose();
    // F5 and Ctrl+R in the window go to the form before the window's own shortcuts see them.
    void takeReloadKeys(GtkWindow* window);

private:
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onTlsFailed(WebKitWebView* view, gchar* uri, GTlsCertificate*,
                                GTlsCertificateFlags problems, gpointer self);
    static void onProgress(GObject*, GParamSpec*, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static void onClose(WebKitWebView*, gpointer self);
    static gboolean onCoverButton(GtkWidget* cover, GdkEventButton* event, gpointer self);
    void appendCommand(GtkMenuShell* menu, const std::string& caption);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
    static void onChildRemoved(GtkContainer*, GtkWidget* child, gpointer self);
    void waitForUser(bool waiting);
    void failed(const NavigationFailure& failure);
    void reportLater(NavigationFailure failure);

    WebKitWebView* view_;
    std::string control_;
    NativeEvents& events_;
    std::vector<std::string> contextCommands_;
    GtkWindow* keyWindow_ = nullptr;
    GtkWidget* cover_ = nullptr;
    // Tells callbacks queued on the main loop, and menus that outlive the view, whether this
    // control still exists.
    Lifetime lifetime_;

    // What the engine decided for the navigation about to start, and what the one under way is.
    NavigationKind nextKind_ = NavigationKind::Other;
    NavigationKind kind_ = NavigationKind::Other;
    // The address the navigation about to start asks for: for a link, the view's own address
    // may still be the page the user came from when the load starts.
    std::string nextAddress_;
    // The address of the navigation under way, as reported at its start or last redirect.
    std::string address_;
    bool covered_ = false;
    // The navigation under way has already failed or been stopped: its end is no page loaded.
    bool ended_ = true;
    // Navigations the engine dropped without a word are asked for once more.
    DroppedNavigationRetry retry_;
    // Waits for the engine to start what the program asked for; 0 when not waiting.
    guint startWait_ = 0;
    void waitForStart();
    void stopWaitingForStart();
    // The engine asked for a client certificate during the navigation under way. A TLS failure
    // after it is the missing certificate, whatever error the engine gives for it.
    bool clientCertificateAsked_ = false;
    // The engine's sign-in prompt shows in the view.
    bool signInPromptShown_ = false;
    // The program's answers to the engine's certificate and PIN requests.
    ClientCertificates certificates_;
};

}  // namespace host::gtk
