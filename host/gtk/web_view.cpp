#include "host/gtk/web_view.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/crash_recovery.h"
#include "host/dropped_navigation.h"
#include "host/gtk/downloads.h"
#include "host/gtk/link_handover.h"
#include "host/gtk/popup_windows.h"
#include "host/gtk/spell_checking.h"
#include "host/gtk/trusted_site.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

// --- crash recovery ----------------------------------------------------------------------------

std::string escapeHtml(const std::string& text) {
    g_autofree gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    return escaped;
}

void tell(CrashResponse response) {
    switch (response) {
        case CrashResponse::OfferReloadForMemory:
            std::fputs(
                _("rozidarude: the web content process exceeded its memory limit; showing a reload button\n"),
                stderr);
            break;
        case CrashResponse::OfferReloadAfterRepeat:
            std::fputs(_("rozidarude: the web content process stopped; showing a reload button\n"), stderr);
            break;
        case CrashResponse::ReloadByItself:
            std::fputs(_("rozidarude: the web content process stopped; reloading the page\n"), stderr);
            break;
    }
}

// The view's recovery lives as long as this handler, which goes with the view.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* recovery = static_cast<CrashRecovery*>(data);
    const CrashResponse response = recovery->processEnded(
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageLoss::TooMuchMemory : PageLoss::Crashed,
        CrashRecovery::Clock::now());
    const char* uri = webkit_web_view_get_uri(view);
    const std::string address = uri ? uri : std::string(kBlankPage);
    tell(response);
    if (response == CrashResponse::ReloadByItself) {
        // Loaded afresh: a plain reload is answered from what the engine kept of the page.
        webkit_web_view_load_uri(view, address.c_str());
        return;
    }
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Tovel (Lokal)</title></head>"
        "<body style='font-family:sans-serif;margin:3em'>"
        "<h1>" +
        escapeHtml(response == CrashResponse::OfferReloadForMemory
                       ? _("The page used too much memory and was stopped")
                       : _("The page stopped unexpectedly")) +
        "</h1><p>" + escapeHtml(address) + "</p><p><button autofocus onclick='location.reload()'>" +
        escapeHtml(_("Reload")) + "</button></p></body></html>";
    webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
}

// --- rendering ---------------------------------------------------------------------------------

// A GPU the engine can render with: a DRM render node this user may open.
bool HasGpuRenderNode() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (!g_str_has_prefix(name, "renderD")) continue;
        g_autofree gchar* path = g_build_filename("/dev/dri", name, nullptr);
        if (access(path, R_OK | W_OK) == 0) found = true;
    }
    g_dir_close(dir);
    return found;
}

// Without a GPU the engine composites with software GL (llvmpipe): under Xvfb that held 74 MiB
// more for the whole tree (275 against 201 MiB PSS) and loaded the page no faster (0.76 against
// 0.75 s, medians of 20 runs). With a GPU the engine's default stays: GPU compositing keeps
// scrolling and animations off the CPU.
void ChooseCompositing(WebKitSettings* settings) {
    static const bool kHasGpu = HasGpuRenderNode();
    if (!kHasGpu)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// --- hardening ---------------------------------------------------------------------------------

// Pages come from the intranet server alone: they get no way to local files and no inspector.
void HardenWebView(WebKitSettings* settings) {
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
}

}  // namespace

void ConfigureWebView(WebKitWebView* view) {
    HardenWebView(webkit_web_view_get_settings(view));
    ChooseCompositing(webkit_web_view_get_settings(view));
    g_signal_connect_data(
        view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), new CrashRecovery,
        [](gpointer data, GClosure*) { delete static_cast<CrashRecovery*>(data); }, G_CONNECT_DEFAULT);
    g_signal_connect(view, "create", G_CALLBACK(CreatePopupWindow), nullptr);
    WatchUserInput(view);
    NameSpellingCommands(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(DecideDownload), nullptr);
    // The camera and microphone, for the server's pages once the user allows them.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    if (TrustedSite* site = TrustedSite::Of(view)) site->watch(view);
    if (LinkHandover* links = LinkHandover::Of(view)) links->watch(view);
}

}  // namespace host::gtk
