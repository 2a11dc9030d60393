#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// WAYLAND_DISPLAY spelled so that the web engine's sandbox can bind the compositor's socket: the
// engine looks for it as a name inside the runtime folder only.
struct SandboxedWaylandDisplay {
    std::string display;        // the value WAYLAND_DISPLAY should have
    std::string folderToShare;  // a folder outside the runtime folder the sandbox must see, or empty
};

// Nothing when the display needs no change (unset, or a name inside the runtime folder). An
// absolute path inside the runtime folder becomes the name within it; one elsewhere stays and
// its folder is shared with the sandbox.
std::optional<SandboxedWaylandDisplay> WaylandDisplayForSandbox(std::string_view display,
                                                                std::string_view runtimeFolder);

}  // namespace host
