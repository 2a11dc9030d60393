#include "host/gtk/password_keeping.h"

#include <cstdio>
#include <utility>

#include "host/translation.h"

namespace host::gtk {

namespace {

constexpr const char* kSecretService = "org.freedesktop.secrets";
// Asked while the prompt is about to show; a bus that does not answer in this time counts as
// having no keyring rather than keeping the prompt from the user.
constexpr int kBusAnswerMilliseconds = 1000;

bool nameKnown(GDBusConnection* bus, const char* method) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_strcmp0(method, "NameHasOwner") == 0 ? g_variant_new("(s)", kSecretService) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kBusAnswerMilliseconds, nullptr, nullptr);
    if (reply == nullptr) return false;
    if (g_strcmp0(method, "NameHasOwner") == 0) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        return owned;
    }
    const gchar** names = nullptr;
    g_variant_get(reply, "(^a&s)", &names);
    bool found = false;
    for (const gchar** name = names; name != nullptr && *name != nullptr && !found; ++name)
        found = g_strcmp0(*name, kSecretService) == 0;
    g_free(names);
    return found;
}

// A keyring runs, or the bus starts one when asked.
bool keyringAvailable() {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus != nullptr && (nameKnown(bus, "NameHasOwner") || nameKnown(bus, "ListActivatableNames"));
}

}  // namespace

void OfferToRememberOnlyWithKeyring(WebKitAuthenticationRequest* request) {
    // Asked once a run: a keyring that starts later is used from the next start.
    static const bool kAvailable = keyringAvailable();
    if (kAvailable || !webkit_authentication_request_can_save_credentials(request)) return;
    webkit_authentication_request_set_can_save_credentials(request, FALSE);
    static bool told = false;
    if (!std::exchange(told, true))
        std::fprintf(stderr,
                     _("rozidarude: passwords cannot be remembered: no keyring (Secret Service) runs on the "
                       "session bus, so the sign-in prompt does not offer it\n"));
}

}  // namespace host::gtk
