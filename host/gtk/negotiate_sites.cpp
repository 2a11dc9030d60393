#include "host/gtk/negotiate_sites.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "host/translation.h"

namespace host::gtk {

namespace {

// Read by libsoup in the engine's network process.
constexpr const char* kVariable = "SOUP_GSSAPI_TRUSTED_URIS";

struct Setting {
    bool administrators = false;  // set before the program started: never changed
    bool ours = false;            // set by the program
    // What the engine's network process starts with: the first value given, before the engine
    // starts.
    std::optional<std::string> atStart;
    bool toldRestart = false;
};

Setting& setting() {
    static Setting state = [] {
        Setting initial;
        initial.administrators = g_getenv(kVariable) != nullptr;
        return initial;
    }();
    return state;
}

}  // namespace

void SetNegotiateSites(const std::string& sites) {
    Setting& state = setting();
    if (state.administrators) return;
    if (state.atStart) {
        // libsoup reads the list once per network process, and the engine offers no way to
        // start that process again: the new server's Kerberos sign-in waits for the next start.
        // The environment stays as the engine read it; changing it while the engine's threads
        // run would only risk their reads of it.
        if (sites != *state.atStart && !std::exchange(state.toldRestart, true))
            std::fprintf(
                stderr,
                _("rozidarude: Kerberos sign-in to the new server (%s) works from the program's next "
                  "start\n"),
                sites.empty() ? _("none") : sites.c_str());
        return;
    }
    state.atStart = sites;
    // The empty list would mean "every https site, no http site", as if nothing were set.
    if (!sites.empty()) g_setenv(kVariable, sites.c_str(), TRUE);
    state.ours = !sites.empty();
}

void KeepOwnNegotiateSites(GAppLaunchContext* launch) {
    if (setting().ours) g_app_launch_context_unsetenv(launch, kVariable);
}

}  // namespace host::gtk
