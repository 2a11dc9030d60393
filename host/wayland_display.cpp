/*
 * Rewrites an absolute WAYLAND_DISPLAY for the engine's sandbox. Example:
 * "/run/user/1000/wayland-0" with runtime "/run/user/1000" gives "wayland-0"; "/tmp/w/sock"
 * outside it stays and shares "/tmp/w".
 */
#include "host/wayland_display.h"

#include <filesystem>

namespace host {

std::optional<SandboxedWaylandDisplay> WaylandDisplayForSandbox(std::string_view display,
                                                                std::string_view runtimeFolder) {
    namespace fs = std::filesystem;
    if (display.empty() || display.front() != '/') return std::nullopt;
    const fs::path socket = fs::path(display).lexically_normal();
    if (!runtimeFolder.empty() && runtimeFolder.front() == '/') {
        const fs::path inside = socket.lexically_relative(fs::path(runtimeFolder).lexically_normal());
        // A result starting with ".." lies outside the runtime folder, and "." is the folder
        // itself; both keep the full path.
        if (!inside.empty() && *inside.begin() != ".." && inside != ".")
            return SandboxedWaylandDisplay{inside.string(), ""};
    }
    return SandboxedWaylandDisplay{socket.string(), socket.parent_path().string()};
}

}  // namespace host
