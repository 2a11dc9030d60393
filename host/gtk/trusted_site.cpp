#include "host/gtk/trusted_site.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "host/gtk/engine_origin.h"
#include "host/gtk/gobject_ptr.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

constexpr const char* kDataKey = "rozidarude-trusted-site";
constexpr const char* kAnswersFile = "site-permissions";
constexpr const char* kZoomFile = "zoom-levels";

// Every document of every frame says, in a world of the program's own that nothing a page
// defines can reach, that it is there and of which origin ("+ origin"), and that it goes
// ("- origin"), also when it comes back from the back-forward cache. It says so before any
// script of the page runs, so before it can ask for anything.
constexpr const char* kProgramWorld = "rozidarude";
constexpr const char* kFramesChannel = "rozidarudeFrames";
// The origins of every frame of a page, one a line, the main frame's first; empty for a frame
// whose origin cannot be read from the main frame (another origin's, a sandboxed one).
constexpr const char* kFrameOriginsScript = R"js((() => {
  const origins = [];
  const visit = (frame, depth) => {
    if (origins.length >= 500 || depth > 20) { origins.push(''); return; }
    let origin = '';
    try { origin = String(frame.origin); } catch (e) {}
    origins.push(origin);
    let count = 0;
    try { count = frame.length; } catch (e) { origins.push(''); return; }
    for (let i = 0; i < count; i++) visit(frame[i], depth + 1);
  };
  visit(window, 0);
  return origins.join('\n');
})())js";
constexpr const char* kFramesScript = R"js((() => {
  const tell = (what) => {
    try { webkit.messageHandlers.rozidarudeFrames.postMessage(what + ' ' + String(self.origin)); } catch (e) {}
  };
  tell('+');
  addEventListener('pagehide', () => tell('-'), true);
  // A page brought back from the back-forward cache runs no document-start script again.
  addEventListener('pageshow', (event) => { if (event.persisted) tell('+'); }, true);
})())js";

using host::Device;

bool has(const std::vector<Device>& devices, Device device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// What the question says the page wants, after "<origin> asks to".
std::string wish(const std::vector<Device>& devices) {
    std::vector<std::string> parts;
    if (has(devices, Device::Camera) && has(devices, Device::Microphone))
        parts.emplace_back(_("use your camera and microphone"));
    else if (has(devices, Device::Camera))
        parts.emplace_back(_("use your camera"));
    else if (has(devices, Device::Microphone))
        parts.emplace_back(_("use your microphone"));
    if (has(devices, Device::Location)) parts.emplace_back(_("know your location"));
    if (has(devices, Device::Clipboard)) parts.emplace_back(_("read what you copied"));
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? std::string() : std::string(_(" and "))) + parts[i];
    return text;
}

// A page's origin, spelled as the program compares origins; "null" for a page without one
// (about:blank), which is never the trusted origin.
std::string originOf(const char* uri) { return EngineOrigin(uri != nullptr ? uri : ""); }

void decide(WebKitPermissionRequest* request, bool allowed) {
    if (allowed)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

}  // namespace

TrustedSite::TrustedSite(WebKitWebContext* context, std::string folder)
    : context_(context), folder_(std::move(folder)) {
    g_object_set_data(G_OBJECT(context_), kDataKey, this);
    g_signal_connect(context_, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer self) {
                         static_cast<TrustedSite*>(self)->initializeNotificationPermissions();
                     }),
                     this);
    readAnswers();
    readZoom();
    refreshOriginScripts();
}

TrustedSite::~TrustedSite() {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_set_data(G_OBJECT(context_), kDataKey, nullptr);
    for (WebKitWebView* view : views_) {
        g_signal_handlers_disconnect_by_data(view, this);
        g_object_weak_unref(G_OBJECT(view), onViewGone, this);
    }
    // A question still open would answer to nobody: it goes, and its request is refused.
    for (GtkWidget* box : std::vector<GtkWidget*>(boxes_)) gtk_widget_destroy(box);
    for (WebKitUserContentManager* manager : managers_) {
        g_signal_handlers_disconnect_by_data(manager, this);
        g_object_weak_unref(G_OBJECT(manager), onManagerGone, this);
    }
    if (originScript_ != nullptr) webkit_user_script_unref(originScript_);
}

TrustedSite* TrustedSite::Of(WebKitWebView* view) {
    return static_cast<TrustedSite*>(
        g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kDataKey));
}

void TrustedSite::trust(const std::string& origin) {
    if (origin == origin_) return;
    if (!origin_.empty()) formerOrigins_.insert(origin_);
    formerOrigins_.erase(origin);
    origin_ = origin;
    // The engine tells a web process which origins may notify when it starts it, never later.
    // A page of another site starts in a process of its own; a page of the same site (another
    // port of the same host) or a blank view would go on in the old one, so the view that is
    // about to open the server gets a new one, unless pop-ups share its process and would end
    // with it (their pages then read "default" until the next run).
    initializeNotificationPermissions();
    refreshOriginScripts();
    const bool alone = views_.size() == 1;
    for (WebKitWebView* view : views_) {
        const char* uri = webkit_web_view_get_uri(view);
        const bool blank = uri == nullptr || *uri == '\0' || g_strcmp0(uri, "about:blank") == 0;
        if (blank || (alone && originOf(uri) != origin_)) webkit_web_view_terminate_web_process(view);
    }
}

bool TrustedSite::trusted(WebKitWebView* view) const {
    return !origin_.empty() && originOf(webkit_web_view_get_uri(view)) == origin_;
}

void TrustedSite::initializeNotificationPermissions() {
    GList* allowed = nullptr;
    GList* disallowed = nullptr;
    if (!origin_.empty())
        if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(origin_.c_str()))
            allowed = g_list_prepend(allowed, origin);
    for (const std::string& former : formerOrigins_)
        if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(former.c_str()))
            disallowed = g_list_prepend(disallowed, origin);
    webkit_web_context_initialize_notification_permissions(context_, allowed, disallowed);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(disallowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void TrustedSite::watch(WebKitWebView* view) {
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(onPermissionQuery), this);
    g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
    installOriginScript(webkit_web_view_get_user_content_manager(view));
    views_.push_back(view);
    g_object_weak_ref(G_OBJECT(view), onViewGone, this);
}

void TrustedSite::onViewGone(gpointer self, GObject* gone) {
    auto& views = static_cast<TrustedSite*>(self)->views_;
    views.erase(std::remove(views.begin(), views.end(), reinterpret_cast<WebKitWebView*>(gone)), views.end());
}

// --- the origin script -------------------------------------------------------------------------

void TrustedSite::installOriginScript(WebKitUserContentManager* manager) {
    // Views opened by a page share their opener's manager.
    if (std::find(managers_.begin(), managers_.end(), manager) != managers_.end()) return;
    managers_.push_back(manager);
    g_object_weak_ref(G_OBJECT(manager), onManagerGone, this);
    webkit_user_content_manager_add_script(manager, originScript_);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kFramesChannel,
                                                                         kProgramWorld);
    g_signal_connect(manager, (std::string("script-message-received::") + kFramesChannel).c_str(),
                     G_CALLBACK(onFrameMessage), this);
    WebKitUserScript* frames = webkit_user_script_new_for_world(
        kFramesScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kProgramWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, frames);
    webkit_user_script_unref(frames);
}

void TrustedSite::refreshOriginScripts() {
    WebKitUserScript* script = webkit_user_script_new(
        host::NotificationPermissionScript(origin_).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    for (WebKitUserContentManager* manager : managers_) {
        if (originScript_ != nullptr) webkit_user_content_manager_remove_script(manager, originScript_);
        webkit_user_content_manager_add_script(manager, script);
    }
    if (originScript_ != nullptr) webkit_user_script_unref(originScript_);
    originScript_ = script;
}

void TrustedSite::onManagerGone(gpointer self, GObject* gone) {
    auto* site = static_cast<TrustedSite*>(self);
    site->frames_.erase(reinterpret_cast<WebKitUserContentManager*>(gone));
    auto& managers = site->managers_;
    managers.erase(
        std::remove(managers.begin(), managers.end(), reinterpret_cast<WebKitUserContentManager*>(gone)),
        managers.end());
}

// --- permission requests -----------------------------------------------------------------------

namespace {

// The kinds of request the engine sends, by the type of the request.
struct RequestType {
    GType (*type)();
    host::EngineRequest request;
};
const RequestType kRequestTypes[] = {
    {webkit_notification_permission_request_get_type, host::EngineRequest::Notifications},
    {webkit_geolocation_permission_request_get_type, host::EngineRequest::Location},
    {webkit_clipboard_permission_request_get_type, host::EngineRequest::Clipboard},
    {webkit_device_info_permission_request_get_type, host::EngineRequest::DeviceInfo},
    {webkit_user_media_permission_request_get_type, host::EngineRequest::UserMedia},
};

// What a request asks for, in the terms of the program's rules.
host::PermissionAsk askOf(WebKitPermissionRequest* request) {
    for (const RequestType& known : kRequestTypes) {
        if (!G_TYPE_CHECK_INSTANCE_TYPE(request, known.type())) continue;
        host::MediaWish media;
        if (known.request == host::EngineRequest::UserMedia) {
            auto* wish = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            media = {.camera = webkit_user_media_permission_is_for_video_device(wish) != FALSE,
                     .microphone = webkit_user_media_permission_is_for_audio_device(wish) != FALSE,
                     .screen = webkit_user_media_permission_is_for_display_device(wish) != FALSE};
        }
        return host::AskedFor(known.request, media);
    }
    return host::AskedFor(host::EngineRequest::Other);
}

// A request waiting while the page's frames are read.
struct PendingRequest {
    GObjectPtr<WebKitPermissionRequest> request;
    host::PermissionAsk ask;
};

}  // namespace

// The engine does not say which frame asks. A request is traced to the server only while every
// frame of the page is the server's: a page that holds a frame of another origin gets nothing it
// would have to ask for, whichever frame asked.
gboolean TrustedSite::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer data) {
    auto* self = static_cast<TrustedSite*>(data);
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;  // the engine's own way
    host::PermissionAsk ask = askOf(request);
    if (ask.kind == host::PermissionKind::Other ||
        (ask.kind == host::PermissionKind::Devices && ask.devices.empty())) {
        decide(request, false);
        return TRUE;
    }
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        // The engine holds up the asking page until the answer: its frames cannot be read now,
        // so the frames the page said it has count, and one that may have gone still does.
        std::vector<std::string> origins{originOf(webkit_web_view_get_uri(view))};
        auto found = self->frames_.find(webkit_web_view_get_user_content_manager(view));
        if (found != self->frames_.end())
            for (std::string& origin : found->second.present()) origins.push_back(std::move(origin));
        self->decideFor(view, request, ask.kind, std::move(ask.devices), origins);
        return TRUE;
    }
    // Every other request waits while the page's frames are read, from the program's own world.
    auto* pending = new PendingRequest{
        GObjectPtr<WebKitPermissionRequest>::adoptRef(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))),
        std::move(ask)};
    webkit_web_view_evaluate_javascript(view, kFrameOriginsScript, -1, kProgramWorld, nullptr, nullptr,
                                        onFrameOriginsRead, pending);
    return TRUE;
}

void TrustedSite::onFrameOriginsRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
    auto* view = WEBKIT_WEB_VIEW(source);
    g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
    std::vector<std::string> origins;
    if (value != nullptr && jsc_value_is_string(value)) {
        g_autofree gchar* text = jsc_value_to_string(value);
        origins = host::FrameOriginLines(text);
    }
    TrustedSite* site = TrustedSite::Of(view);
    if (site == nullptr || origins.empty() || origins.front() != originOf(webkit_web_view_get_uri(view))) {
        // Gone, or another page than the one that asked.
        decide(pending->request.get(), false);
        return;
    }
    site->decideFor(view, pending->request.get(), pending->ask.kind, std::move(pending->ask.devices),
                    origins);
}

void TrustedSite::decideFor(WebKitWebView* view, WebKitPermissionRequest* request, host::PermissionKind kind,
                            std::vector<Device> devices, const std::vector<std::string>& frameOrigins) {
    const auto requesting = host::RequestingOrigin(frameOrigins);
    switch (host::DecidePermission(kind, devices, requesting, origin_, answers_)) {
        case host::PermissionVerdict::Allow:
            decide(request, true);
            break;
        case host::PermissionVerdict::Refuse:
            decide(request, false);
            break;
        case host::PermissionVerdict::Ask:
            ask(view, request, *requesting, std::move(devices));
            break;
    }
}

void TrustedSite::onFrameMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                 gpointer data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(value)) return;
    g_autofree gchar* text = jsc_value_to_string(value);
    static_cast<TrustedSite*>(data)->frames_[manager].heard(text);
}

void TrustedSite::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                         gpointer data) {
    // Its documents went without a word; the views that share the process start afresh.
    static_cast<TrustedSite*>(data)->frames_.erase(webkit_web_view_get_user_content_manager(view));
}

// A question over the page's window that does not hold up the program: the request waits for
// the answer. Closing the question refuses this once and remembers nothing.
void TrustedSite::ask(WebKitWebView* view, WebKitPermissionRequest* request, const std::string& origin,
                      std::vector<Device> devices) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* owner = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    // TRANSLATORS: "http://tovel asks to use your camera and know your location."
    const std::string text = Fill(_("{1} asks to {2}."), {origin, wish(devices)});
    GtkWidget* box = gtk_message_dialog_new(
        owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(box), _("Your answer is kept for this server. \"Site "
                                   "Permissions\u2026\" in the page's context menu shows the kept "
                                   "answers and forgets them."));
    gtk_window_set_title(GTK_WINDOW(box), _("Permission Request"));
    gtk_window_set_position(GTK_WINDOW(box), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_add_button(GTK_DIALOG(box), _("_Block"), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(box), _("_Allow"), GTK_RESPONSE_ACCEPT);
    // Enter, or a key press meant for the page, never grants anything.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_REJECT);

    struct Question {
        TrustedSite* site;
        GObjectPtr<WebKitPermissionRequest> request;
        std::vector<Device> devices;
        std::string origin;
    };
    auto* question = new Question{
        this, GObjectPtr<WebKitPermissionRequest>::adoptRef(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))),
        std::move(devices), origin};
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* question = static_cast<Question*>(data);
            const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
            const bool allowed = response == GTK_RESPONSE_ACCEPT;
            // The server may have changed while the question waited: the answer was for the old one.
            if (answered && question->origin == question->site->origin_)
                question->site->remember(question->origin, question->devices, allowed);
            decide(question->request.get(), allowed && question->origin == question->site->origin_);
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        question, [](gpointer data, GClosure*) { delete static_cast<Question*>(data); }, G_CONNECT_DEFAULT);
    keepUntilGone(box);
    gtk_widget_show(box);
    gtk_window_present(GTK_WINDOW(box));
}

gboolean TrustedSite::onPermissionQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* self = static_cast<TrustedSite*>(data);
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    g_autofree gchar* originText = origin ? webkit_security_origin_to_string(origin) : nullptr;
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
    switch (host::AnswerPermissionQuery(webkit_permission_state_query_get_name(query),
                                        originText != nullptr ? originText : "null", self->origin_,
                                        self->answers_)) {
        case host::QueryAnswer::Granted:
            state = WEBKIT_PERMISSION_STATE_GRANTED;
            break;
        case host::QueryAnswer::Prompt:
            state = WEBKIT_PERMISSION_STATE_PROMPT;
            break;
        case host::QueryAnswer::Denied:
            break;
        case host::QueryAnswer::EngineDecides:
            return FALSE;
    }
    webkit_permission_state_query_finish(query, state);
    return TRUE;
}

// --- the kept answers, seen and forgotten ------------------------------------------------------

gboolean TrustedSite::onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<TrustedSite*>(data);
    if (!self->trusted(view)) return FALSE;
    GSimpleAction* action = g_simple_action_new("rozidarude-site-permissions", nullptr);
    // The menu may outlive the view: the view is looked up again when the entry is chosen.
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, view);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            g_autoptr(GObject) view = G_OBJECT(g_weak_ref_get(static_cast<GWeakRef*>(data)));
            if (view == nullptr) return;
            if (TrustedSite* site = TrustedSite::Of(WEBKIT_WEB_VIEW(view)))
                site->showAnswers(WEBKIT_WEB_VIEW(view));
        }),
        weak,
        [](gpointer data, GClosure*) {
            g_weak_ref_clear(static_cast<GWeakRef*>(data));
            g_free(data);
        },
        G_CONNECT_DEFAULT);
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), _("Site Permissions…"), nullptr));
    g_object_unref(action);
    return FALSE;
}

// What the user answered for the server, with a way to forget it all; asked again next time.
void TrustedSite::showAnswers(WebKitWebView* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* owner = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    std::string list;
    auto found = answers_.find(origin_);
    if (found != answers_.end())
        for (const auto& [device, allowed] : found->second)
            // TRANSLATORS: a kept answer, "know your location: allowed".
            list += "\n" + Fill(allowed ? _("{1}: allowed") : _("{1}: blocked"), {wish({device})});
    const bool any = !list.empty();
    const std::string text = Fill(_("Permissions of {1}"), {origin_});
    GtkWidget* box = gtk_message_dialog_new(
        owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(box), "%s",
        any ? (_("Kept answers:") + list).c_str() : _("No answers are kept for this server."));
    gtk_window_set_title(GTK_WINDOW(box), g_get_application_name());
    if (any) gtk_dialog_add_button(GTK_DIALOG(box), _("_Forget All"), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(box), _("_Close"), GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                         auto* site = static_cast<TrustedSite*>(data);
                         if (response == GTK_RESPONSE_REJECT) site->forget();
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                     }),
                     this);
    keepUntilGone(box);
    gtk_widget_show(box);
    gtk_window_present(GTK_WINDOW(box));
}

// The site's open boxes, so that the site can close them when it goes before they do.
void TrustedSite::keepUntilGone(GtkWidget* box) {
    boxes_.push_back(box);
    g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                         auto& boxes = static_cast<TrustedSite*>(data)->boxes_;
                         boxes.erase(std::remove(boxes.begin(), boxes.end(), gone), boxes.end());
                     }),
                     this);
}

void TrustedSite::forget() {
    if (answers_.erase(origin_) == 0) return;
    writeFile(kAnswersFile, host::FormatKeptAnswers(answers_));
}

// --- notifications -----------------------------------------------------------------------------

gboolean TrustedSite::onShowNotification(WebKitWebView* view, WebKitNotification* notification,
                                         gpointer data) {
    auto* self = static_cast<TrustedSite*>(data);
    if (self->trusted(view))
        self->notifications_.show(notification, view);
    else
        webkit_notification_close(notification);
    return TRUE;
}

// --- remembered answers and zoom ---------------------------------------------------------------

void TrustedSite::remember(const std::string& origin, const std::vector<Device>& devices, bool allowed) {
    for (Device device : devices) answers_[origin][device] = allowed;
    writeFile(kAnswersFile, host::FormatKeptAnswers(answers_));
}

void TrustedSite::zoomChanged(WebKitWebView* view) {
    if (!trusted(view)) return;
    const double level = webkit_web_view_get_zoom_level(view);
    if (std::fabs(level - 1.0) < 1e-6)
        zoom_.erase(origin_);
    else
        zoom_[origin_] = level;
    writeFile(kZoomFile, host::FormatZoomLevels(zoom_));
}

void TrustedSite::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<TrustedSite*>(data);
    // From the start, so that the page's first layout and scripts already see it.
    if ((event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) || !self->trusted(view)) return;
    auto found = self->zoom_.find(self->origin_);
    const double level = found == self->zoom_.end() ? 1.0 : found->second;
    if (std::fabs(webkit_web_view_get_zoom_level(view) - level) > 1e-6)
        webkit_web_view_set_zoom_level(view, level);
}

// Read only when a regular file of sane size; anything else is as if nothing was kept, said once.
std::string TrustedSite::readFile(const char* name) const {
    if (folder_.empty()) return {};
    g_autofree gchar* path = g_build_filename(folder_.c_str(), name, nullptr);
    std::string problem;
    std::string content = host::ReadDataFile(path, problem);
    if (!problem.empty()) std::fprintf(stderr, _("rozidarude: warning: ignored %s\n"), problem.c_str());
    return content;
}

void TrustedSite::readAnswers() { answers_ = host::ParseKeptAnswers(readFile(kAnswersFile)); }

void TrustedSite::readZoom() { zoom_ = host::ParseZoomLevels(readFile(kZoomFile)); }

// Replaced whole (a temporary file renamed over it), so a crash never leaves half of it.
void TrustedSite::writeFile(const char* name, const std::string& content) const {
    if (folder_.empty()) return;
    g_autofree gchar* path = g_build_filename(folder_.c_str(), name, nullptr);
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents_full(
            path, content.data(), static_cast<gssize>(content.size()),
            static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
            0600, &error))
        std::fprintf(stderr, "rozidarude: %s\n", error->message);
}

}  // namespace host::gtk
