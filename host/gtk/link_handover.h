#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gtk/lifetime.h"
#include "host/host.h"

namespace host::gtk {

// Where the views' links go: the host's rule decides, and what goes outside is handed to the
// desktop's program for the address (the default browser, the mail program, the phone
// program) while the page stays exactly as it was. Also the links' "Open Link in Browser".
class LinkHandover {
public:
    // noProgram: told, on the main loop, of an address no program on the desktop opens.
    LinkHandover(WebKitWebContext* context, Host& host, std::function<void(const std::string&)> noProgram);
    ~LinkHandover();
    LinkHandover(const LinkHandover&) = delete;
    LinkHandover& operator=(const LinkHandover&) = delete;

    // The handover of the view's context, or null.
    static LinkHandover* Of(WebKitWebView* view);

    // Whether the navigation or new window being decided is the program's own Navigate.
    enum class Requester { Program, Other };
    enum class Outcome { Inside, HandedOver, Refused };
    // Decides a navigation action or a new window. HandedOver and Refused have ignored the
    // decision: nothing starts in the view.
    Outcome decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Requester requester);
    // Opens the address in the desktop's program for it.
    void handOver(const std::string& uri);
    // Adds "Open Link in Browser" to the view's link menus.
    void watch(WebKitWebView* view);

private:
    static void onViewGone(gpointer self, GObject* view);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer self);

    WebKitWebContext* context_;
    Host& host_;
    std::function<void(const std::string&)> noProgram_;
    // The views it watches, to leave them when it goes first.
    std::vector<WebKitWebView*> views_;
    // Tells launches that finish after the program's end that nobody is left to tell.
    Lifetime lifetime_;
};

}  // namespace host::gtk
