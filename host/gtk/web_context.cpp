#include "host/gtk/web_context.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "host/gtk/downloads.h"
#include "host/languages.h"
#include "host/translation.h"
#include "host/wayland_display.h"

namespace host::gtk {

namespace {

constexpr const char* kDataFolderKey = "rozidarude-data-folder";

// The engine's processes may take this much memory each; past it the engine first frees what it
// can, and a web process still above it is ended (its page is told, see web_view.cpp) instead of
// taking the machine's memory. Checked every kMemoryPollSeconds.
constexpr guint kMemoryLimitMiB = 2048;
constexpr double kMemoryPollSeconds = 1.0;

WebKitMemoryPressureSettings* MemorySettings() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMiB);
    // Freeing starts at half the limit, harder at three quarters; ended at the limit itself.
    // The strict one first: each must stay above the conservative one as it is set.
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
    return settings;
}

// The folders the engine binds into its sandbox, or makes for it, from the user's environment:
// one that is not a folder (HOME=/dev/null, XDG_DATA_HOME=/dev/null) or where nothing can be
// made (XDG_CACHE_HOME=/proc/self) makes the engine end the program with a signal at the first
// page. Why one of them cannot be used, or nothing when all can.
std::optional<std::string> SandboxFolderProblem() {
    std::optional<std::string> problem;
    auto check = [&problem](const char* folder) {
        if (!problem && !g_file_test(folder, G_FILE_TEST_IS_DIR))
            problem = Fill(_("{1}: not a folder"), {folder});
    };
    // The home folder, and the data and configuration folders, which need only be there when set.
    check(g_get_home_dir());
    for (const char* folder : {g_get_user_data_dir(), g_get_user_config_dir()})
        if (g_file_test(folder, G_FILE_TEST_EXISTS)) check(folder);
    // The engine makes a folder of its own in the cache and the runtime folder.
    for (const char* folder : {g_get_user_cache_dir(), g_get_user_runtime_dir()}) {
        g_autofree gchar* own = g_build_filename(folder, "webkitgtk", nullptr);
        if (g_mkdir_with_parents(own, 0700) == 0) continue;
        if (!problem) problem = std::string(own) + ": " + g_strerror(errno);
        // The settings library of the engine's processes keeps a folder there too and
        // complains loudly when it cannot make it; they take their settings from memory instead.
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    }
    return problem;
}

// The engine runs its web processes in bubblewrap, chosen before the first view exists. Where
// bubblewrap cannot make its namespaces (some containers), the engine could not start a page
// at all, so a quick trial run decides, and the program says once that it goes without. The
// same where the user's folders cannot be bound.
void EnableSandbox(WebKitWebContext* context, const std::optional<std::string>& folderProblem) {
    if (const auto& problem = folderProblem) {
        std::fprintf(stderr, _("%s: warning: the web engine's sandbox cannot use %s; pages run without it\n"),
                     "rozidarude", problem->c_str());
        return;
    }
    constexpr const char* kBubblewrap = "/usr/bin/bwrap";  // where the engine looks for them
    constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";
    const char* trial[] = {kBubblewrap,
                           "--die-with-parent",
                           "--unshare-pid",
                           "--unshare-ipc",
                           "--unshare-uts",
                           "--unshare-net",
                           "--ro-bind",
                           "/",
                           "/",
                           "--proc",
                           "/proc",
                           "--dev",
                           "/dev",
                           "--",
                           "/bin/true",
                           nullptr};
    gint status = -1;
    const bool works =
        g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE) &&
        g_spawn_sync(nullptr, const_cast<gchar**>(trial), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr);
    if (works) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        // A compositor socket outside the runtime folder, which the engine would not bind.
        const char* display = g_getenv("WAYLAND_DISPLAY");
        const auto sandboxed = WaylandDisplayForSandbox(display ? display : "", g_get_user_runtime_dir());
        if (sandboxed && !sandboxed->folderToShare.empty())
            webkit_web_context_add_path_to_sandbox(context, sandboxed->folderToShare.c_str(), FALSE);
        return;
    }
    std::fprintf(stderr,
                 _("%s: warning: the web engine's sandbox cannot run here (%s); pages run without it\n"),
                 "rozidarude", kBubblewrap);
}

// Pages are told the user's languages (Accept-Language, navigator.languages) as gettext reads them,
// so that "C.UTF-8" is English rather than a language called "c", and every language of LANGUAGE
// is told, not only the first.
void TellPreferredLanguages(WebKitWebContext* context) {
    const auto variable = [](const char* name) -> std::string_view {
        const char* value = g_getenv(name);
        return value ? value : "";
    };
    const std::vector<std::string> tags = PreferredLanguages(
        {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")});
    std::vector<const gchar*> languages;
    languages.reserve(tags.size() + 1);
    for (const std::string& tag : tags) languages.push_back(tag.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, languages.data());
}

// Why a folder cannot keep website data, or nothing when it can: it is made when missing, is a
// folder, and takes a small file written and flushed to the disk.
std::optional<std::string> FolderProblem(const std::string& folder) {
    if (g_file_test(folder.c_str(), G_FILE_TEST_EXISTS) && !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
        return Fill(_("{1}: not a folder"), {folder});
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return folder + ": " + g_strerror(errno);
    g_autofree gchar* trial = g_build_filename(folder.c_str(), ".rozidarude-write-test-XXXXXX", nullptr);
    const int fd = g_mkstemp(trial);
    if (fd < 0) return folder + ": " + g_strerror(errno);
    char block[4096] = {};
    errno = 0;
    int error = 0;
    if (write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block) || fsync(fd) != 0)
        error = errno != 0 ? errno : ENOSPC;  // a short write without a reason is a full disk
    close(fd);
    g_unlink(trial);
    if (error != 0) return folder + ": " + g_strerror(error);
    return std::nullopt;
}

}  // namespace

WebKitWebContext* CreateWebContext(const std::string& dataFolderName,
                                   std::optional<std::string>& websiteDataProblem) {
    // Before the engine starts any process of its own, which takes the environment as it is then.
    const auto sandboxFolderProblem = SandboxFolderProblem();
    g_autofree gchar* dataFolder = g_build_filename(g_get_user_data_dir(), dataFolderName.c_str(), nullptr);
    g_autofree gchar* cacheFolder = g_build_filename(g_get_user_cache_dir(), dataFolderName.c_str(), nullptr);
    websiteDataProblem = FolderProblem(dataFolder);
    if (!websiteDataProblem) websiteDataProblem = FolderProblem(cacheFolder);
    // The engine stops the program for a folder it cannot use; in memory the program runs on,
    // and the user is told that sign-ins will not outlast it.
    WebKitWebsiteDataManager* data =
        websiteDataProblem ? webkit_website_data_manager_new_ephemeral()
                           : webkit_website_data_manager_new("base-data-directory", dataFolder,
                                                             "base-cache-directory", cacheFolder, nullptr);
    if (websiteDataProblem)
        std::fprintf(stderr,
                     _("rozidarude: sign-ins will not be kept: website data cannot be stored in %s\n"),
                     websiteDataProblem->c_str());
    // An untrusted certificate is a failed navigation, never silently accepted.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    // Cookies are kept only in memory unless given a file: without it nobody stays logged in.
    if (!websiteDataProblem) {
        g_autofree gchar* cookies = g_build_filename(dataFolder, "cookies.sqlite", nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_autoptr(WebKitMemoryPressureSettings) memory = MemorySettings();
    // The network process takes its settings from here, the web processes from their context.
    webkit_website_data_manager_set_memory_pressure_settings(memory);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    if (!websiteDataProblem)
        g_object_set_data_full(G_OBJECT(context), kDataFolderKey, g_strdup(dataFolder), g_free);
    HandleDownloads(context);
    EnableSandbox(context, sandboxFolderProblem);
    TellPreferredLanguages(context);
    return context;
}

std::string WebsiteDataFolder(WebKitWebContext* context) {
    const auto* folder = static_cast<const char*>(g_object_get_data(G_OBJECT(context), kDataFolderKey));
    return folder ? folder : "";
}

}  // namespace host::gtk
