#include "host/gtk/attention.h"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace host::gtk {

namespace {

// The compositor's activation global, bound once on a queue of its own so that GTK's dispatch
// never sees its events; null where the compositor has none.
struct Activation {
    wl_event_queue* queue = nullptr;
    xdg_activation_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* activation = static_cast<Activation*>(data);
    if (std::string(interface) == xdg_activation_v1_interface.name && activation->manager == nullptr)
        activation->manager = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

Activation& ActivationOf(wl_display* display) {
    static Activation activation = [display] {
        Activation found;
        found.queue = wl_display_create_queue(display);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), found.queue);
        wl_registry* registry = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        wl_registry_add_listener(registry, &kRegistryListener, &found);
        wl_display_roundtrip_queue(display, found.queue);
        wl_registry_destroy(registry);
        return found;
    }();
    return activation;
}

void onToken(void* data, xdg_activation_token_v1*, const char* token) {
    *static_cast<std::string*>(data) = token;
}

const xdg_activation_token_v1_listener kTokenListener = {onToken};

}  // namespace

void AskForAttention(GtkWindow* window) {
    gtk_window_set_urgency_hint(window, TRUE);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdkWindow == nullptr || !GDK_IS_WAYLAND_WINDOW(gdkWindow)) return;
    wl_display* display = gdk_wayland_display_get_wl_display(gdk_window_get_display(gdkWindow));
    wl_surface* surface = gdk_wayland_window_get_wl_surface(gdkWindow);
    Activation& activation = ActivationOf(display);
    if (activation.manager == nullptr || surface == nullptr) return;
    // A token asked for without any input of the user's: the compositor will not let it take the
    // keyboard, and marks the window instead.
    std::string token;
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation.manager);
    xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
    xdg_activation_token_v1_set_surface(request, surface);
    xdg_activation_token_v1_commit(request);
    // The token comes in answer to the commit; a few round trips bound the wait.
    for (int round = 0; round < 3 && token.empty(); ++round)
        if (wl_display_roundtrip_queue(display, activation.queue) < 0) break;
    xdg_activation_token_v1_destroy(request);
    if (!token.empty()) xdg_activation_v1_activate(activation.manager, token.c_str(), surface);
    wl_display_flush(display);
}

}  // namespace host::gtk
