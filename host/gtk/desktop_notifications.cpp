/*
 * Shows the engine's web notifications through the desktop notification service on the session bus
 * and carries the service's signals back to them. show builds the hints and sends Notify. Its
 * asynchronous reply is recorded in shown_ under the service's id, but only while this object
 * still lives and the page has not closed the notification meanwhile. One bus subscription feeds
 * onSignal, which routes clicks, activation tokens and closings by id to clicked and
 * closedByService. A page's own closing reaches onClosedByPage, which drops the entry and asks the
 * service to close it too.
 */
#include "host/gtk/desktop_notifications.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

#include "host/translation.h"

namespace host::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Set on the notification itself when the page closes it while Notify is still unanswered; the
// reply checks it.
constexpr const char* kClosedKey = "rozidarude-notification-closed";
constexpr const char* kIconResource = "/org/rozidarude/Launcher/icons/rozidarude-32.png";
// What the service keeps a notification for when it decides itself.
constexpr gint32 kServiceDefaultTimeout = -1;

// The desktop entry the service groups notifications under: the application id the program
// registered, else its program name.
std::string DesktopEntry() {
    if (GApplication* application = g_application_get_default())
        if (const char* id = g_application_get_application_id(application)) return id;
    // Empty when neither exists; show then sends no desktop-entry hint, and AddIcon goes straight
    // to the embedded picture.
    const char* name = g_get_prgname();
    return name ? name : "";
}

// The program's icon: by name where the icon theme has it (an installed program), else the
// embedded picture itself.
void AddIcon(const std::string& entry, std::string& iconName, GVariantBuilder& hints) {
    // A themed icon is sent by name and no image-data hint is added; only otherwise is the pixbuf
    // loaded.
    if (!entry.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), entry.c_str())) {
        iconName = entry;
        return;
    }
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_resource(kIconResource, nullptr);
    if (pixbuf == nullptr) return;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // The last row carries no stride padding, so the length is full strides for all rows but the
    // last, plus one unpadded row. For 32×32 RGBA at 8 bits with stride 128: 128·31 + 32·4·8/8 =
    // 3968 + 128 = 4096.
    const gsize length = static_cast<gsize>(stride) * (height - 1) +
                         static_cast<gsize>(width) * channels * gdk_pixbuf_get_bits_per_sample(pixbuf) / 8;
    GVariant* data =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(pixbuf), length, 1);
    // The tuple's field order follows the image-data hint's signature: width, height, rowstride,
    // alpha, bits per sample, channels, bytes.
    g_variant_builder_add(
        &hints, "{sv}", "image-data",
        g_variant_new("(iiibii@ay)", width, height, stride, gdk_pixbuf_get_has_alpha(pixbuf),
                      gdk_pixbuf_get_bits_per_sample(pixbuf), channels, data));
}

void Present(WebKitWebView* view, const std::string& activationToken) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // A view not placed in a window yet has nothing to bring forward.
    if (!GTK_IS_WINDOW(toplevel)) return;
    GtkWindow* window = GTK_WINDOW(toplevel);
    // The service's token vouches for the user's click, so the window manager lets the window
    // come forward rather than just marking it.
    if (!activationToken.empty()) gtk_window_set_startup_id(window, activationToken.c_str());
    // On X11 the server's own time stands for the click's time; elsewhere GDK_CURRENT_TIME is
    // passed.
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
    if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) time = gdk_x11_get_server_time(gdkWindow);
    gtk_window_present_with_time(window, time);
}

}  // namespace

// The view is held weakly because it can be destroyed while its notification is still on the
// desktop.
DesktopNotifications::Shown::Shown() { g_weak_ref_init(&view, nullptr); }
DesktopNotifications::Shown::~Shown() {
    // owner is set only once shown connected onClosedByPage. closedByService clears it after
    // disconnecting that handler itself.
    if (owner != nullptr) g_signal_handlers_disconnect_by_data(notification.get(), owner);
    g_weak_ref_clear(&view);
}

DesktopNotifications::DesktopNotifications() = default;

// Ending the lifetime first makes Notify replies still in flight find their watch dead and touch
// nothing. Clearing shown_ then disconnects every entry's closed handler.
DesktopNotifications::~DesktopNotifications() {
    lifetime_.end();
    shown_.clear();
    if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// The bus is sought only once. A failure is printed once, and later calls get null without
// retrying.
GDBusConnection* DesktopNotifications::bus() {
    if (busTried_) return bus_.get();
    busTried_ = true;
    g_autoptr(GError) error = nullptr;
    bus_ = GObjectPtr<GDBusConnection>::adoptRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
        std::fprintf(stderr, _("rozidarude: notifications cannot be shown: %s\n"), error->message);
        return nullptr;
    }
    // Every signal of the interface from the service is taken; onSignal picks the three it handles
    // by name.
    subscription_ =
        g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, nullptr, kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    return bus_.get();
}

void DesktopNotifications::show(WebKitNotification* notification, WebKitWebView* view) {
    GDBusConnection* connection = bus();
    if (connection == nullptr) {
        // Without a bus the page hears at once that its notification is closed.
        webkit_notification_close(notification);
        return;
    }
    const std::string entry = DesktopEntry();
    std::string iconName;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!entry.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry.c_str()));
    AddIcon(entry, iconName, hints);
    // TRANSLATORS: the button of a notification that brings its page to the front.
    const char* actions[] = {"default", _("Open"), nullptr};
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    const char* name = g_get_application_name();

    // The page may close it before the service has answered with its id.
    g_signal_connect(notification, "closed", G_CALLBACK(+[](WebKitNotification* closed, gpointer) {
                         g_object_set_data(G_OBJECT(closed), kClosedKey, GINT_TO_POINTER(1));
                     }),
                     nullptr);
    // Holds what the reply needs: a watch on this object, a strong reference to the notification,
    // and a weak one to the view, which may go first. The unique_ptr in the reply frees it on
    // every path.
    struct Pending {
        Lifetime::Watch watch;
        DesktopNotifications* self;
        GObjectPtr<WebKitNotification> notification;
        GWeakRef view;
    };
    auto* pending =
        new Pending{lifetime_.watch(),
                    this,
                    GObjectPtr<WebKitNotification>::adoptRef(WEBKIT_NOTIFICATION(g_object_ref(notification))),
                    {}};
    g_weak_ref_init(&pending->view, view);
    // Replaces-id 0 asks the service for a new notification rather than updating one.
    g_dbus_connection_call(
        connection, kService, kPath, kInterface, "Notify",
        g_variant_new("(susss^as@a{sv}i)", name ? name : "", 0u, iconName.c_str(), title ? title : "",
                      body ? body : "", actions, g_variant_builder_end(&hints), kServiceDefaultTimeout),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // The weak reference is read and cleared before the alive check so that it is cleared
            // on every path.
            g_autoptr(GObject) view = static_cast<GObject*>(g_weak_ref_get(&pending->view));
            g_weak_ref_clear(&pending->view);
            if (!pending->watch.alive()) return;
            if (reply == nullptr) {
                std::fprintf(stderr, _("rozidarude: a notification could not be shown: %s\n"),
                             error->message);
                webkit_notification_close(pending->notification.get());
                return;
            }
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            // Closed while waiting: the service is told to close the id, with no reply awaited and
            // no entry kept.
            if (g_object_get_data(G_OBJECT(pending->notification.get()), kClosedKey) != nullptr) {
                g_dbus_connection_call(G_DBUS_CONNECTION(source), kService, kPath, kInterface,
                                       "CloseNotification", g_variant_new("(u)", id), nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
                return;
            }
            // The view may be gone by now; a click is then still passed to the page, but no window
            // is presented.
            pending->self->shown(id, pending->notification.get(), view ? WEBKIT_WEB_VIEW(view) : nullptr);
        },
        pending);
}

void DesktopNotifications::shown(guint32 id, WebKitNotification* notification, WebKitWebView* view) {
    auto entry = std::make_unique<Shown>();
    entry->notification =
        GObjectPtr<WebKitNotification>::adoptRef(WEBKIT_NOTIFICATION(g_object_ref(notification)));
    g_weak_ref_set(&entry->view, view);
    // The page closed it, or a newer one with the same tag replaced it: off the desktop too.
    g_signal_connect(notification, "closed", G_CALLBACK(onClosedByPage), this);
    entry->owner = this;
    shown_[id] = std::move(entry);
}

void DesktopNotifications::onClosedByPage(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<DesktopNotifications*>(data);
    // shown_ is keyed by the service's id, so finding the notification takes a linear search.
    const auto found = std::find_if(
        self->shown_.begin(), self->shown_.end(),
        [notification](const auto& entry) { return entry.second->notification.get() == notification; });
    if (found == self->shown_.end()) return;
    const guint32 id = found->first;
    // Destroying the entry disconnects this very handler, so the id is copied out first.
    self->shown_.erase(found);  // leaves this handler
    g_dbus_connection_call(self->bus_.get(), kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
}

void DesktopNotifications::clicked(guint32 id) {
    auto found = shown_.find(id);
    if (found == shown_.end()) return;
    // The entry stays after a click because the notification may remain on the desktop.
    Shown& entry = *found->second;
    if (g_autoptr(GObject) view = static_cast<GObject*>(g_weak_ref_get(&entry.view)))
        Present(WEBKIT_WEB_VIEW(view), entry.activationToken);
    // A token vouches for one click only; a later click without a fresh token presents without it.
    entry.activationToken.clear();
    webkit_notification_clicked(entry.notification.get());
}

void DesktopNotifications::closedByService(guint32 id) {
    auto found = shown_.find(id);
    if (found == shown_.end()) return;
    // Moved out so the notification outlives erase. owner is nulled and the handler disconnected
    // here, so the close below does not reach onClosedByPage and send CloseNotification back.
    const GObjectPtr<WebKitNotification> notification = std::move(found->second->notification);
    found->second->owner = nullptr;
    g_signal_handlers_disconnect_by_data(notification.get(), this);
    shown_.erase(found);
    webkit_notification_close(notification.get());
}

void DesktopNotifications::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopNotifications*>(data);
    guint32 id = 0;
    // Each signal's type is checked before g_variant_get, whose format must match the value.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (g_strcmp0(action, "default") == 0) self->clicked(id);
    } else if (g_strcmp0(signal, "ActivationToken") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        // The token is kept on the entry for the click that follows it; an unknown id is ignored.
        if (auto found = self->shown_.find(id); found != self->shown_.end())
            found->second->activationToken = token;
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Every close reason ends the page's notification in the same way.
        self->closedByService(id);
    }
}

}  // namespace host::gtk
