#include "host/gtk/browser_control.h"

#include "host/gtk/http_probe.h"
#include "host/gtk/load_failure.h"
#include "host/gtk/navigation_policy.h"
#include "host/gtk/popup_windows.h"
#include "host/gtk/utf8.h"

namespace host::gtk {

namespace {

constexpr const char* kBlankPage = "about:blank";

// Seen rarely on Wayland: the engine drops a navigation the program asked for without starting
// it or reporting anything, and the view stays blank for good. One not started within this time
// is asked for once more; asking again only replaces a navigation that is merely slow to start.
constexpr guint kNavigationStartWaitSeconds = 5;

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
            return "it is empty";
        case AddressVerdict::Malformed:
            return "it needs to begin with http:// or https:// and a server name";
        case AddressVerdict::BlockedPort:
            return "its port is blocked for web pages";
        case AddressVerdict::Loadable:
            break;
    }
    return "it cannot be opened";
}

}  // namespace

BrowserControl::BrowserControl(WebKitWebView* view, std::string control, NativeEvents& events,
                               std::vector<std::string> contextCommands)
    : view_(view),
      control_(std::move(control)),
      events_(events),
      contextCommands_(std::move(contextCommands)) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(onProgress), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    if (!contextCommands_.empty()) g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    // The program's one browser control is the main window's: its bar tells of refused pop-ups.
    SetPopupsRefusedHandler(this, [this] { events_.nativePopupsRefused(control_); });
}

BrowserControl::~BrowserControl() {
    *alive_ = false;
    ClearPopupsRefusedHandler(this);
    stopWaitingForStart();
    g_signal_handlers_disconnect_by_data(view_, this);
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
        requested_ = uri;
        if (uri == kBlankPage) {
            requested_.reset();
            ++blankPagesAskedFor_;
        }
        webkit_web_view_load_uri(view_, uri.c_str());
        if (requested_) waitForStart();
        return;
    }
    // The engine would show a blank page and say nothing: report the failure as it would for
    // an unreachable server, from the main loop like any other.
    reportLater(NavigationFailure{.address = std::string(address),
                                  .reason = FailureReason::AddressNotUsable,
                                  .detail = unusableBecause(verdict)});
}

void BrowserControl::reportLater(NavigationFailure failure) {
    struct Pending {
        std::weak_ptr<bool> alive;
        BrowserControl* control;
        NavigationFailure failure;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            if (auto alive = pending->alive.lock(); alive && *alive)
                pending->control->events_.nativeNavigateError(pending->control->control_, pending->failure);
            return G_SOURCE_REMOVE;
        },
        new Pending{alive_, this, std::move(failure)},
        [](gpointer data) { delete static_cast<Pending*>(data); });
}

void BrowserControl::reload() { webkit_web_view_reload(view_); }

void BrowserControl::waitForStart() {
    stopWaitingForStart();
    startWait_ = g_timeout_add_seconds(
        kNavigationStartWaitSeconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<BrowserControl*>(data);
            self->startWait_ = 0;
            if (self->requested_) webkit_web_view_load_uri(self->view_, self->requested_->c_str());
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
    requested_.reset();
    webkit_web_view_stop_loading(view_);
}

void BrowserControl::failed(const NavigationFailure& failure) {
    ended_ = true;
    stopWaitingForStart();
    requested_.reset();
    events_.nativeNavigateError(control_, failure);
}

void BrowserControl::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string address = uri ? uri : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->stopWaitingForStart();
            self->blankCommitted_ = false;
            self->ended_ = false;
            self->kind_ = std::exchange(self->nextKind_, NavigationKind::Other);
            self->events_.nativeNavigationStarted(self->control_, address, self->kind_);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
        case WEBKIT_LOAD_COMMITTED: {
            self->blankCommitted_ = address.empty() || address == kBlankPage;
            if (!self->blankCommitted_) self->requested_.reset();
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
            if (std::exchange(self->blankCommitted_, false)) {
                if (self->blankPagesAskedFor_ > 0) {
                    --self->blankPagesAskedFor_;
                } else if (self->requested_) {
                    const std::string again = *std::exchange(self->requested_, std::nullopt);
                    webkit_web_view_load_uri(view, again.c_str());
                }
            }
            // A failed or stopped navigation finishes too; that is no page loaded.
            if (std::exchange(self->ended_, true)) break;
            self->events_.nativeNavigationFinished(self->control_, address);
            break;
    }
}

gboolean BrowserControl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    if (!IsNavigationFailure(error)) {
        self->ended_ = true;
        return FALSE;
    }
    NavigationFailure failure = DescribeLoadError(uri ? uri : "", error);
    failure.kind = self->kind_;
    self->failed(failure);
    // Handled: the engine's own error page would replace the blank page the handler asked for.
    return TRUE;
}

void BrowserControl::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer data) {
    // The blank pages asked for went with the process; what the program waits for is asked for
    // again by the view's crash recovery, or by the check above once its blank page finishes.
    static_cast<BrowserControl*>(data)->blankPagesAskedFor_ = 0;
}

gboolean BrowserControl::onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                     GTlsCertificateFlags problems, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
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

gboolean BrowserControl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* self = static_cast<BrowserControl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const WebKitNavigationType navigation = webkit_navigation_action_get_navigation_type(action);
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
    struct Command {
        std::weak_ptr<bool> alive;
        BrowserControl* control;
        std::string caption;
    };
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (const std::string& caption : self->contextCommands_) {
        GSimpleAction* action = g_simple_action_new("rozidarude-command", nullptr);
        g_signal_connect_data(
            action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                auto* command = static_cast<Command*>(data);
                if (auto alive = command->alive.lock(); alive && *alive)
                    command->control->events_.nativeContextCommand(command->control->control_,
                                                                   command->caption);
            }),
            new Command{self->alive_, self, caption},
            [](gpointer data, GClosure*) { delete static_cast<Command*>(data); }, G_CONNECT_DEFAULT);
        webkit_context_menu_append(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), caption.c_str(), nullptr));
        g_object_unref(action);
    }
    return FALSE;
}

gboolean BrowserControl::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserControl*>(data);
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool reload =
        (modifiers == 0 && key == GDK_KEY_F5) || (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_r);
    if (!reload) return FALSE;
    self->events_.nativeReloadRequested(self->control_);
    return TRUE;
}

}  // namespace host::gtk
