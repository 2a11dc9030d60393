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

// The engine runs its web processes in bubblewrap, chosen before the first view exists. Where
// bubblewrap cannot make its namespaces (some containers), the engine could not start a page
// at all, so a quick trial run decides, and the program says once that it goes without.
void EnableSandbox(WebKitWebContext* context) {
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
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!websiteDataProblem)
        g_object_set_data_full(G_OBJECT(context), kDataFolderKey, g_strdup(dataFolder), g_free);
    HandleDownloads(context);
    EnableSandbox(context);
    TellPreferredLanguages(context);
    return context;
}

std::string WebsiteDataFolder(WebKitWebContext* context) {
    const auto* folder = static_cast<const char*>(g_object_get_data(G_OBJECT(context), kDataFolderKey));
    return folder ? folder : "";
}

}  // namespace host::gtk
