#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/lifetime.h"

namespace host::gtk {

// Pages' notifications on the desktop, through the session's notification service
// (org.freedesktop.Notifications), under the program's name, icon and desktop entry. A click
// on one brings the window of the page that sent it to the front and tells the page; closing
// it on either side closes it on the other.
class DesktopNotifications {
public:
    DesktopNotifications();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void show(WebKitNotification* notification, WebKitWebView* view);

private:
    struct Shown {
        GObjectPtr<WebKitNotification> notification;
        GWeakRef view;
        std::string activationToken;
        // Whose "closed" handler the notification carries, left with the entry.
        DesktopNotifications* owner = nullptr;
        Shown();
        ~Shown();
    };

    GDBusConnection* bus();
    void shown(guint32 id, WebKitNotification* notification, WebKitWebView* view);
    void clicked(guint32 id);
    void closedByService(guint32 id);
    static void onClosedByPage(WebKitNotification* notification, gpointer self);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer self);

    GObjectPtr<GDBusConnection> bus_;
    bool busTried_ = false;
    guint subscription_ = 0;
    std::map<guint32, std::unique_ptr<Shown>> shown_;
    // Tells replies that arrive after the program let go of this object that nobody waits.
    Lifetime lifetime_;
};

}  // namespace host::gtk
