#include "host/gtk/browser_control.h"

#include "host/gtk/client_certificates.h"
#include "host/gtk/engine_origin.h"
#include "host/gtk/http_probe.h"
#include "host/gtk/key_codes.h"
#include "host/gtk/link_handover.h"
#include "host/gtk/load_failure.h"
#include "host/gtk/navigation_policy.h"
#include "host/gtk/password_keeping.h"
#include "host/gtk/popup_windows.h"
#include "host/gtk/utf8.h"
#include "host/gtk/window_layout.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

// The engine reports these for loads that did not fail: a navigation replaced by a newer one
// or stopped, and a response handed over to a download.
bool IsNavigationFailure(const GError* error) {
    if (error == nullptr) return true;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return false;
    if (error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return false;
    if (error->domain == WEBKIT_PLUGIN_ERROR && error->code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)
        return false;
    return true;
}

const char* unusableBecause(AddressVerdict verdict) {
    switch (verdict) {
        case AddressVerdict::Empty:
            return _("it is empty");
        case AddressVerdict::Malformed:
            return _("it needs to begin with http:// or https:// and a server name");
        case AddressVerdict::BlockedPort:
            return _("its port is blocked for web pages");
        case AddressVerdict::Loadable:
            break;
    }
    return _("it cannot be opened");
}

// The engine's sign-in prompt, a widget it puts inside the view.
constexpr const char* kSignInPromptType = "WebKitAuthenticationDialog";

}  // namespace

BrowserControl::BrowserControl(WebKitWebView* view, std::string control, NativeEvents& events,
                               std::vector<std::string> contextCommands)
    : view_(view),
      control_(std::move(control)),
      events_(events),
      contextCommands_(std::move(contextCommands)),
      certificates_(view, [this](bool shown) { waitForUser(shown); }) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(onProgress), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(view_, "remove", G_CALLBACK(onChildRemoved), this);
    if (!contextCommands_.empty()) g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    // The cover offers the view's own commands: "Set Server…" must stay in reach while it shows.
    if (GtkWidget* stack = gtk_widget_get_parent(GTK_WIDGET(view_)); GTK_IS_STACK(stack))
        cover_ = gtk_stack_get_child_by_name(GTK_STACK(stack), kCoverChild);
    if (cover_ != nullptr && !contextCommands_.empty())
        g_signal_connect(cover_, "button-press-event", G_CALLBACK(onCoverButton), this);
    // The program's one browser control is the main window's: its bar tells of refused pop-ups.
    SetPopupsRefusedHandler(this, [this] { events_.nativePopupsRefused(control_); });
}

BrowserControl::~BrowserControl() {
    lifetime_.end();
    ClearPopupsRefusedHandler(this);
    stopWaitingForStart();
    g_signal_handlers_disconnect_by_data(view_, this);
    if (cover_ != nullptr) g_signal_handlers_disconnect_by_data(cover_, this);
    if (keyWindow_ != nullptr) g_signal_handlers_disconnect_by_data(keyWindow_, this);
}

void BrowserControl::takeReloadKeys(GtkWindow* window) {
    keyWindow_ = window;
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
}

void BrowserControl::navigate(std::string_view address) {
    const std::string uri = ValidUtf8(address);
    const AddressVerdict verdict = CheckAddress(uri);
    if (verdict == AddressVerdict::Loadable) {
        const bool watchStart = retry_.asked(uri);
        webkit_web_view_load_uri(view_, uri.c_str());
        if (watchStart) waitForStart();
        return;
    }
    // The engine would show a blank page and say nothing: report the failure as it would for
    // an unreachable server, from the main loop like any other.
    reportLater(NavigationFailure{.address = std::string(address),
                                  .reason = FailureReason::AddressNotUsable,
                                  .detail = unusableBecause(verdict)});
}

void BrowserControl::reportLater(NavigationFailure failure) {
    CallLater(lifetime_.watch(),
              [this, failure = std::move(failure)] { events_.nativeNavigateError(control_, failure); });
}

void BrowserControl::reload() { webkit_web_view_reload(view_); }

void BrowserControl::setCovered(bool covered) {
    covered_ = covered;
    GtkWidget* stack = gtk_widget_get_parent(GTK_WIDGET(view_));
    if (GTK_IS_STACK(stack))
        gtk_stack_set_visible_child_name(GTK_STACK(stack), covered ? kCoverChild : kPageChild);
}

void BrowserControl::askToClose() { webkit_web_view_try_close(view_); }

void BrowserControl::onClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    self->events_.nativePagesClosed(self->control_);
}

gboolean BrowserControl::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        self->events_.nativeLeaveQuestionShown(self->control_);
    return FALSE;  // the engine asks in the page, as it does for every script dialog
}

// A question on screen waits for the user, who may take their time: the navigation's watch
// pauses while it shows and starts over once it goes, the answer sent. Not until the engine
// tells the request authenticated: it does so only when the page has loaded, so a server that
// hangs after the sign-in would never be told.
void BrowserControl::waitForUser(bool waiting) {
    if (waiting)
        events_.nativeWaitingForUser(control_);
    else
        events_.nativeUserAnswered(control_);
}

gboolean BrowserControl::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    const WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
    const bool certificate = scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
                             scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED;
    if (certificate) self->clientCertificateAsked_ = true;
    self->retry_.questionAsked();
    // The program's own questions; left to the engine, a token's PIN question repeats over and over.
    if (certificate) return self->certificates_.answer(request);
    OfferToRememberOnlyWithKeyring(request);
    // The engine's own prompt asks, drawn inside the view, which it leaves once answered or ended.
    self->signInPromptShown_ = true;
    self->waitForUser(true);
    return FALSE;
}

void BrowserControl::onChildRemoved(GtkContainer*, GtkWidget* child, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    if (self->signInPromptShown_ && g_strcmp0(G_OBJECT_TYPE_NAME(child), kSignInPromptType) == 0) {
        self->signInPromptShown_ = false;
        self->waitForUser(false);
    }
}

void BrowserControl::waitForStart() {
    stopWaitingForStart();
    startWait_ = g_timeout_add_seconds(
        DroppedNavigationRetry::kStartWait.count(),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<BrowserControl*>(data);
            self->startWait_ = 0;
            if (const auto again = self->retry_.startOverdue())
                webkit_web_view_load_uri(self->view_, again->c_str());
            return G_SOURCE_REMOVE;
        },
        this);
}

void BrowserControl::stopWaitingForStart() {
    if (startWait_ != 0) g_source_remove(std::exchange(startWait_, 0));
}

void BrowserControl::stop() {
    ended_ = true;
    stopWaitingForStart();
    retry_.ended();
    webkit_web_view_stop_loading(view_);
}

void BrowserControl::failed(const NavigationFailure& failure) {
    ended_ = true;
    stopWaitingForStart();
    retry_.ended();
    events_.nativeNavigateError(control_, failure);
}

void BrowserControl::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string address = uri ? uri : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED: {
            self->stopWaitingForStart();
            self->retry_.started();
            self->clientCertificateAsked_ = false;
            self->ended_ = false;
            self->kind_ = std::exchange(self->nextKind_, NavigationKind::Other);
            const std::string asked = std::exchange(self->nextAddress_, std::string());
            self->address_ = asked.empty() ? address : asked;
            self->events_.nativeNavigationStarted(self->control_, self->address_, self->kind_);
            break;
        }
        case WEBKIT_LOAD_REDIRECTED:
            self->address_ = address;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            self->retry_.committed(address);
            if (self->ended_) break;
            HttpResponse response{.address = address, .status = 200, .kind = self->kind_};
            if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
                if (WebKitURIResponse* answer = webkit_web_resource_get_response(resource)) {
                    const guint status = webkit_uri_response_get_status_code(answer);
                    // Pages that are not HTTP (about:blank) carry no status.
                    if (status != 0) response.status = static_cast<int>(status);
                    response.retryAfter = RetryAfterOf(webkit_uri_response_get_http_headers(answer));
                }
            }
            self->events_.nativeNavigationAnswered(self->control_, response);
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            if (const auto again = self->retry_.finished()) webkit_web_view_load_uri(view, again->c_str());
            // A failed or stopped navigation finishes too; that is no page loaded.
            if (std::exchange(self->ended_, true)) break;
            self->events_.nativeNavigationFinished(self->control_, address);
            break;
    }
}

gboolean BrowserControl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    // The engine ends the load as if stopped; the user who declined is told why nothing shows.
    if (self->clientCertificateAsked_ && self->certificates_.takeDeclinedPin()) {
        self->failed(NavigationFailure{.address = uri ? uri : "",
                                       .reason = FailureReason::ClientCertificatePinNotGiven,
                                       .kind = self->kind_});
        return TRUE;
    }
    if (!IsNavigationFailure(error)) {
        // A download, no content, or stopped: the navigation under way ended without a page. A
        // navigation replaced by a newer one ends with the newer one's start instead.
        const bool underWay = !std::exchange(self->ended_, true);
        if (!underWay || uri == nullptr || self->address_ != uri) return FALSE;
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            if (const auto again = self->retry_.stoppedByTheEngine()) {
                webkit_web_view_load_uri(self->view_, again->c_str());
                return FALSE;
            }
        }
        self->events_.nativeNavigationEnded(self->control_);
        return FALSE;
    }
    NavigationFailure failure = DescribeLoadError(uri ? uri : "", error);
    failure.kind = self->kind_;
    // Under TLS 1.3 a server refuses the user's certificate after the handshake has finished on
    // this side, so the refusal can arrive as the connection cut rather than as a TLS error.
    if (self->clientCertificateAsked_ &&
        (error->domain == G_TLS_ERROR || failure.reason == FailureReason::ConnectionLost)) {
        failure.reason = self->certificates_.forgetFailed() ? FailureReason::ClientCertificateRefused
                                                            : FailureReason::ClientCertificateMissing;
        failure.detail.clear();
    }
    self->failed(failure);
    // Handled: the engine's own error page would replace the blank page the handler asked for.
    return TRUE;
}

void BrowserControl::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    // The blank pages asked for went with the process; what the program waits for is asked for
    // again by the view's crash recovery, or by the check above once its blank page finishes.
    self->retry_.processEnded();
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        self->events_.nativePageCrashed(self->control_, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                            ? PageLoss::TooMuchMemory
                                                            : PageLoss::Crashed);
}

gboolean BrowserControl::onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                     GTlsCertificateFlags problems, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    // Only a problem found with the server's own certificate makes it untrusted; a handshake the
    // server ended for want of the user's certificate can arrive here too, with no such problem.
    constexpr auto kServerCertificateProblems =
        static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_VALIDATE_ALL & ~G_TLS_CERTIFICATE_GENERIC_ERROR);
    if (self->clientCertificateAsked_ && (problems & kServerCertificateProblems) == 0) {
        const bool given = self->certificates_.forgetFailed();
        self->failed(NavigationFailure{.address = uri ? uri : "",
                                       .reason = given ? FailureReason::ClientCertificateRefused
                                                       : FailureReason::ClientCertificateMissing,
                                       .kind = self->kind_});
        return TRUE;
    }
    self->failed(NavigationFailure{.address = uri ? uri : "",
                                   .reason = FailureReason::CertificateNotTrusted,
                                   .detail = DescribeCertificateProblem(problems),
                                   .kind = self->kind_});
    return TRUE;  // told; the engine's own load-failed would tell it again
}

void BrowserControl::onProgress(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    if (!self->ended_) self->events_.nativeNavigationProgressed(self->control_);
}

gboolean BrowserControl::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* self = static_cast<BrowserControl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A link that leaves the server goes to the desktop before anything starts: the page stays
    // as it was, and no failure or watch ever hears of it.
    if (LinkHandover* links = LinkHandover::Of(view)) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // What the program asked for itself; the engine writes the address its own way.
        const bool programs = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                              self->retry_.waitingFor() && uri != nullptr &&
                              EngineOrigin(uri) == EngineOrigin(*self->retry_.waitingFor());
        const auto requester = programs ? LinkHandover::Requester::Program : LinkHandover::Requester::Other;
        if (links->decide(decision, type, requester) != LinkHandover::Outcome::Inside) return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    const WebKitNavigationType navigation = webkit_navigation_action_get_navigation_type(action);
    if (WebKitURIRequest* request = webkit_navigation_action_get_request(action))
        self->nextAddress_ = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    self->nextKind_ = navigation == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                              navigation == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED
                          ? NavigationKind::FormSubmission
                          : NavigationKind::Other;
    return FALSE;  // the engine's own decision stands
}

gboolean BrowserControl::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                       WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    // The menu may outlive the view; a command chosen after that reaches nobody.
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (const std::string& caption : self->contextCommands_) {
        GSimpleAction* action = g_simple_action_new("rozidarude-command", nullptr);
        ConnectWhileAlive(action, "activate", self->lifetime_.watch(),
                          [self, caption] { self->events_.nativeContextCommand(self->control_, caption); });
        webkit_context_menu_append(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), caption.c_str(), nullptr));
        g_object_unref(action);
    }
    return FALSE;
}

gboolean BrowserControl::onCoverButton(GtkWidget* cover, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return FALSE;
    auto* self = static_cast<BrowserControl*>(data);
    GtkWidget* menu = gtk_menu_new();
    for (const std::string& caption : self->contextCommands_)
        self->appendCommand(GTK_MENU_SHELL(menu), caption);
    gtk_menu_attach_to_widget(GTK_MENU(menu), cover, nullptr);
    // Gone with its last reference once it has closed.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                         CallLater(
                             G_OBJECT(shell), [shell] { gtk_widget_destroy(GTK_WIDGET(shell)); },
                             G_PRIORITY_DEFAULT_IDLE);
                     }),
                     nullptr);
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

void BrowserControl::appendCommand(GtkMenuShell* menu, const std::string& caption) {
    GtkWidget* item = gtk_menu_item_new_with_label(caption.c_str());
    ConnectWhileAlive(item, "activate", lifetime_.watch(),
                      [this, caption] { events_.nativeContextCommand(control_, caption); });
    gtk_menu_shell_append(menu, item);
}

// Reloading past the cache would reload the page kept behind the cover, and lose what was
// typed into it: while covered, those keys ask the server like the others.
gboolean BrowserControl::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    if (!IsReloadKey(BrowserKeyOf(*event), self->covered_ ? CacheBypass::Counts : CacheBypass::Ignored))
        return FALSE;
    self->events_.nativeReloadRequested(self->control_);
    return TRUE;
}

}  // namespace host::gtk
