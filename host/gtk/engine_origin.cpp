#include "host/gtk/engine_origin.h"

#include <webkit2/webkit2.h>

namespace host::gtk {

std::string EngineOrigin(std::string_view address) {
    const std::string uri(address);
    if (uri.empty()) return "null";
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri.c_str());
    if (origin == nullptr) return "null";
    // mailto: and the like get "mailto://" from the engine: no host, so no origin to share.
    const gchar* host = webkit_security_origin_get_host(origin);
    g_autofree gchar* text =
        host != nullptr && *host != '\0' ? webkit_security_origin_to_string(origin) : nullptr;
    webkit_security_origin_unref(origin);
    return text != nullptr && *text != '\0' ? text : "null";
}

}  // namespace host::gtk
