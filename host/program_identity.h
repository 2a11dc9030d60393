#pragma once

#include <string>
#include <string_view>

namespace host {

// Who the program is to the desktop and where it keeps website data. A program folder is one
// program: a second start of the same folder finds the first by its application id, while two
// folders (two servers) run side by side, each with website data of its own.
struct ProgramIdentity {
    // The D-Bus application id; also the Wayland app id, the X11 window class and the desktop
    // entry's name, so desktops group the windows under the entry.
    std::string applicationId;
    // The folder's name under the user's data and cache folders.
    std::string dataFolderName;
};

// The installed program keeps the names its desktop entry and its users' website data have
// always had; any other folder gets names of its own, derived from its path.
ProgramIdentity IdentityOf(std::string_view programFolder, std::string_view installedFolder);

inline constexpr std::string_view kApplicationId = "org.rozidarude.Launcher";

}  // namespace host
