/*
 * Lets engine navigations and link context menus send addresses to the desktop's default program.
 * The object registers itself on its web context under kDataKey so Of finds it from any view;
 * decide asks the host where each navigation or new-window request goes and ignores the request
 * when it leaves or is refused; handOver launches the default handler asynchronously and reports a
 * missing one through noProgram. watch hooks a view's context menu and tracks the view by weak
 * reference until the destructor, which ends the lifetime first.
 */
#include "host/gtk/link_handover.h"

#include <cstdio>
#include <cstring>

#include "host/gtk/engine_origin.h"
#include "host/gtk/negotiate_sites.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

constexpr const char* kDataKey = "rozidarude-link-handover";
// Marked for translation only; translated with _() where the menu item is made.
constexpr const char* kOpenInBrowser = N_("Open Link in Browser");

// Tested in this order, so a redirect counts as Redirect whatever started it, and a new-window
// request is NewWindow before anything else.
NavigationStart startOf(WebKitNavigationAction* action, WebKitPolicyDecisionType type,
                        LinkHandover::Requester requester) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return NavigationStart::NewWindow;
    if (webkit_navigation_action_is_redirect(action)) return NavigationStart::Redirect;
    const WebKitNavigationType navigation = webkit_navigation_action_get_navigation_type(action);
    if (navigation == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        navigation == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED)
        return NavigationStart::User;
    // A script run by the user's click (an onclick that sets location) counts as the user's.
    if (navigation == WEBKIT_NAVIGATION_TYPE_OTHER && webkit_navigation_action_is_user_gesture(action))
        return NavigationStart::User;
    // Program only for a script-driven navigation without a user gesture that the program asked
    // for; any other remaining case is the page's.
    if (navigation == WEBKIT_NAVIGATION_TYPE_OTHER && requester == LinkHandover::Requester::Program)
        return NavigationStart::Program;
    return NavigationStart::Page;
}

// Owned by the launch callback, which frees it whether the launch worked or not.
struct Launch {
    Lifetime::Watch handoverAlive;
    std::function<void(const std::string&)> noProgram;
    std::string uri;
};

}  // namespace

LinkHandover::LinkHandover(WebKitWebContext* context, Host& host,
                           std::function<void(const std::string&)> noProgram)
    : context_(context), host_(host), noProgram_(std::move(noProgram)) {
    // One handover per web context; a second one on the same context would replace this
    // registration.
    g_object_set_data(G_OBJECT(context_), kDataKey, this);
}

// Ended first, so a launch still pending or a menu command chosen later does nothing to this
// object.
LinkHandover::~LinkHandover() {
    lifetime_.end();
    for (WebKitWebView* view : views_) {
        g_signal_handlers_disconnect_by_data(view, this);
        // The weak reference goes too, or onViewGone would later reach freed memory.
        g_object_weak_unref(G_OBJECT(view), onViewGone, this);
    }
    g_object_set_data(G_OBJECT(context_), kDataKey, nullptr);
}

LinkHandover* LinkHandover::Of(WebKitWebView* view) {
    return static_cast<LinkHandover*>(
        g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kDataKey));
}

// Response decisions and any type other than navigation or new window stay with the engine, as
// does a request with no address.
LinkHandover::Outcome LinkHandover::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                           Requester requester) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return Outcome::Inside;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr || *uri == '\0') return Outcome::Inside;
    const char* method = webkit_uri_request_get_http_method(request);
    // Any method other than GET or HEAD counts as sending a body (a POST form gives Sent); a
    // missing method counts as Empty.
    const RequestBody body =
        method != nullptr && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0
            ? RequestBody::Sent
            : RequestBody::Empty;
    switch (host_.WhereNavigationGoes(uri, startOf(action, type, requester), body)) {
        case LinkDestination::Inside:
            return Outcome::Inside;
        case LinkDestination::Desktop: {
            // Copied before ignore, after which the request's string may be gone.
            const std::string address = uri;  // the decision owns the request
            webkit_policy_decision_ignore(decision);
            handOver(address);
            return Outcome::HandedOver;
        }
        case LinkDestination::Nowhere:
            webkit_policy_decision_ignore(decision);
            return Outcome::Refused;
    }
    // Reached only if the host returns a value outside the three cases.
    return Outcome::Inside;
}

// The launch carries the current event's time so the desktop can tie the opened program to the
// user's action.
void LinkHandover::handOver(const std::string& uri) {
    g_autoptr(GdkAppLaunchContext) launch = gdk_display_get_app_launch_context(gdk_display_get_default());
    gdk_app_launch_context_set_timestamp(launch, gtk_get_current_event_time());
    KeepOwnNegotiateSites(G_APP_LAUNCH_CONTEXT(launch));
    // GIO goes through the desktop portal by itself where the program runs sandboxed.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Launch> launched(static_cast<Launch*>(data));
            g_autoptr(GError) error = nullptr;
            // Success returns quietly; every failure is written to stderr even after the handover
            // has gone.
            if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
            std::fprintf(stderr, _("rozidarude: cannot open %s: %s\n"), launched->uri.c_str(),
                         error->message);
            // noProgram runs only while the handover lives and only for the not-supported or
            // not-found errors, which mean no program takes the address.
            if (!launched->handoverAlive.alive()) return;
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
                g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
                launched->noProgram(launched->uri);
        },
        new Launch{lifetime_.watch(), noProgram_, uri});
}

void LinkHandover::watch(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
    // Known until it goes, so that a view outliving the handover is left by it.
    views_.push_back(view);
    g_object_weak_ref(G_OBJECT(view), onViewGone, this);
}

void LinkHandover::onViewGone(gpointer self, GObject* view) {
    // Removes every entry for the view, as the view no longer exists.
    std::erase(static_cast<LinkHandover*>(self)->views_, reinterpret_cast<WebKitWebView*>(view));
}

gboolean LinkHandover::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult* hit, gpointer data) {
    auto* self = static_cast<LinkHandover*>(data);
    // Only http and https links get the item; for anything else the menu is left as the engine
    // made it.
    if (!webkit_hit_test_result_context_is_link(hit)) return FALSE;
    const char* link = webkit_hit_test_result_get_link_uri(hit);
    const std::string scheme = link ? SchemeOf(link) : "";
    if (scheme != "http" && scheme != "https") return FALSE;

    // After the engine's own "Open Link in New Window", where a browser user looks for it.
    gint position = 0;
    gint index = 0;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next, ++index)
        if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)) ==
            WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
            position = index + 1;

    // The menu may outlive the handover; a command chosen after that reaches nobody.
    GSimpleAction* action = g_simple_action_new("rozidarude-open-in-browser", nullptr);
    // The closure keeps its own copy of the address, since the hit test result does not outlive
    // this handler.
    ConnectWhileAlive(action, "activate", self->lifetime_.watch(),
                      [self, uri = std::string(link)] { self->handOver(uri); });
    webkit_context_menu_insert(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), _(kOpenInBrowser), nullptr),
        position);
    g_object_unref(action);
    // FALSE lets the engine go on to show the menu.
    return FALSE;
}

}  // namespace host::gtk
