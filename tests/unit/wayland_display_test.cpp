/*
 * Checks WaylandDisplayForSandbox, which takes a display value and the runtime folder. A display
 * without a leading slash gets no result. An absolute path is normalised: inside the runtime
 * folder it becomes relative with nothing to share, and elsewhere it stays absolute with its
 * parent folder to share.
 */
#include "host/wayland_display.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* display;
    const char* runtime;
    // Whether a result is expected; the expected fields are compared only then.
    bool changed;
    const char* expectedDisplay;
    const char* expectedShared;
};

// "../1001" normalises to /run/user/1001, outside /run/user/1000, so its folder is shared.
// /run/user/10000 shares its text start with /run/user/1000 but is not inside it. A trailing slash
// or "//./" in a path changes nothing, and an empty runtime folder makes every absolute path
// shared.
const Case kCases[] = {
    {"", "/run/user/1000", false, "", ""},
    {"wayland-0", "/run/user/1000", false, "", ""},
    {"sub/wayland-0", "/run/user/1000", false, "", ""},
    {"/run/user/1000/wayland-0", "/run/user/1000", true, "wayland-0", ""},
    {"/run/user/1000/wayland-0", "/run/user/1000/", true, "wayland-0", ""},
    {"/run/user/1000//./wayland-1", "/run/user/1000", true, "wayland-1", ""},
    {"/run/user/1000/sub/wayland-0", "/run/user/1000", true, "sub/wayland-0", ""},
    {"/tmp/nested/wayland-0", "/run/user/1000", true, "/tmp/nested/wayland-0", "/tmp/nested"},
    {"/run/user/1000/../1001/wayland-0", "/run/user/1000", true, "/run/user/1001/wayland-0",
     "/run/user/1001"},
    {"/run/user/10000/wayland-0", "/run/user/1000", true, "/run/user/10000/wayland-0", "/run/user/10000"},
    {"/tmp/wayland-0", "", true, "/tmp/wayland-0", "/tmp"},
};

TEST(WaylandDisplayForSandbox, Table) {
    for (const Case& c : kCases) {
        const auto result = host::WaylandDisplayForSandbox(c.display, c.runtime);
        // ASSERT ends the test at the first case whose presence is wrong; continue skips the field
        // checks when no result is expected.
        ASSERT_EQ(result.has_value(), c.changed) << c.display << " in " << c.runtime;
        if (!result) continue;
        EXPECT_EQ(result->display, c.expectedDisplay) << c.display << " in " << c.runtime;
        EXPECT_EQ(result->folderToShare, c.expectedShared) << c.display << " in " << c.runtime;
    }
}

}  // namespace
