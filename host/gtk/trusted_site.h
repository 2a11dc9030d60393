#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/gtk/desktop_notifications.h"
#include "host/site_answers.h"

namespace host::gtk {

// What the server's pages get that other pages do not. Its notifications reach the desktop
// without asking; its requests for the camera, microphone, location or clipboard are put to
// the user once, and the answer is kept; its zoom level is kept between runs. Pages of every
// other origin are refused all of these without a question.
class TrustedSite {
public:
    // folder: where answers and the zoom level are kept; empty to keep them for this run only.
    TrustedSite(WebKitWebContext* context, std::string folder);
    ~TrustedSite();
    TrustedSite(const TrustedSite&) = delete;
    TrustedSite& operator=(const TrustedSite&) = delete;

    // "scheme://host[:port]" as pages spell their origin; empty trusts nobody.
    void trust(const std::string& origin);

    // The trusted site of the view's context, or null.
    static TrustedSite* Of(WebKitWebView* view);
    // Connects a view's permission requests, notifications and zoom.
    void watch(WebKitWebView* view);
    // The user changed the view's zoom level.
    void zoomChanged(WebKitWebView* view);

private:
    bool trusted(WebKitWebView* view) const;
    void ask(WebKitWebView* view, WebKitPermissionRequest* request, const std::string& origin,
             std::vector<host::Device> devices);
    void remember(const std::string& origin, const std::vector<host::Device>& devices, bool allowed);
    std::string readFile(const char* name) const;
    void decideFor(WebKitWebView* view, WebKitPermissionRequest* request, host::PermissionKind kind,
                   std::vector<host::Device> devices, const std::vector<std::string>& frameOrigins);
    void readAnswers();
    void readZoom();
    void writeFile(const char* name, const std::string& content) const;
    void initializeNotificationPermissions();
    void installOriginScript(WebKitUserContentManager* manager);
    void refreshOriginScripts();

    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static void onFrameOriginsRead(GObject* source, GAsyncResult* result, gpointer pending);
    static gboolean onPermissionQuery(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
    static gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void onManagerGone(gpointer self, GObject* gone);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
    void showAnswers(WebKitWebView* view);
    void keepUntilGone(GtkWidget* box);
    void forget();
    static void onFrameMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                               gpointer self);
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                       gpointer self);
    static void onViewGone(gpointer self, GObject* gone);

    WebKitWebContext* context_;
    std::string folder_;
    std::string origin_;
    // Origins trusted earlier in this run, which lose the right to notify.
    std::set<std::string> formerOrigins_;
    host::KeptAnswers answers_;
    host::ZoomLevels zoom_;
    DesktopNotifications notifications_;
    // The views' content managers, each told which origin the engine trusts (weak pointers).
    std::vector<WebKitUserContentManager*> managers_;
    WebKitUserScript* originScript_ = nullptr;
    // The documents shown in the views of each content manager (a view and its pop-ups), by
    // origin, as they said they came and went.
    std::map<WebKitUserContentManager*, host::FrameTally> frames_;
    std::vector<WebKitWebView*> views_;  // weak pointers
    std::vector<GtkWidget*> boxes_;      // the questions and kept answers shown now
};

}  // namespace host::gtk
