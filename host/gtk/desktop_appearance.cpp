#include "host/gtk/desktop_appearance.h"

#include <gtk/gtk.h>

namespace host::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
// The portal answers at once or not at all; a missing one must not hold up anything.
constexpr int kReadTimeoutMilliseconds = 5000;

// What the user's own GTK settings preferred before the portal spoke, for "no preference".
struct Appearance {
    gboolean ownPreference = FALSE;
    bool remembered = false;
};

Appearance& appearance() {
    static Appearance state;
    return state;
}

// The portal's values: 0 no preference, 1 dark, 2 light.
void apply(GVariant* value) {
    // Read wraps the value in a variant of its own; ReadOne and SettingChanged do not.
    g_autoptr(GVariant) inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return;
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    Appearance& state = appearance();
    if (!state.remembered) {
        g_object_get(settings, "gtk-application-prefer-dark-theme", &state.ownPreference, nullptr);
        state.remembered = true;
    }
    const guint32 scheme = g_variant_get_uint32(inner);
    const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : state.ownPreference;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* group = nullptr;
    const gchar* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
    if (g_strcmp0(group, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) apply(value);
}

void onRead(GObject* source, GAsyncResult* result, gpointer) {
    // No portal, or one without the setting: the settings stay as they are, quietly.
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return;
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    apply(value);
}

void onBus(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;
    // Subscribed before reading, so that a change in between is not lost. Kept for the
    // program's life, with its connection.
    g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, nullptr, nullptr);
    g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read",
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMilliseconds, nullptr, onRead, nullptr);
}

}  // namespace

void FollowDesktopColorScheme() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, nullptr); }

}  // namespace host::gtk
