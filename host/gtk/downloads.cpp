#include "host/gtk/downloads.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <string>

#include "host/gtk/warning_box.h"

namespace host::gtk {

namespace {

// A download is written under a hidden name beside the chosen file and renamed when complete,
// so the chosen name never holds a partial file.
struct DownloadState {
    std::string finalPath;
    std::string partialPath;
    bool failed = false;
};

std::string baseName(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    return name;
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
    GtkWindow* owner = nullptr;
    if (WebKitWebView* view = webkit_download_get_web_view(download))
        owner = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    if (owner == nullptr || !gtk_widget_is_toplevel(GTK_WIDGET(owner))) owner = ActiveWindow();

    GtkWidget* chooser =
        gtk_file_chooser_dialog_new("Save File", owner, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                      suggestedName && *suggestedName ? suggestedName : "download");
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), downloads);
    const bool accepted = gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
    g_autofree gchar* chosen = accepted ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
    gtk_widget_destroy(chooser);
    if (chosen == nullptr) {
        webkit_download_cancel(download);
        return TRUE;
    }

    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "rozidarude-download"));
    state->finalPath = chosen;
    g_autofree gchar* folder = g_path_get_dirname(chosen);
    g_autofree gchar* partial =
        g_strdup_printf("%s/.%s.%08x.part", folder, baseName(chosen).c_str(), g_random_int());
    state->partialPath = partial;
    g_autofree gchar* uri = g_filename_to_uri(partial, nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    return TRUE;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "rozidarude-download"));
    state->failed = true;
    if (!state->partialPath.empty()) g_unlink(state->partialPath.c_str());
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    const std::string name = state->finalPath.empty() ? std::string("the file") : baseName(state->finalPath);
    ShowWarning("The download of " + name + " failed.\n" + (error ? error->message : ""));
}

void onDownloadFinished(WebKitDownload* download, gpointer) {
    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "rozidarude-download"));
    if (state->failed || state->partialPath.empty()) return;
    if (g_rename(state->partialPath.c_str(), state->finalPath.c_str()) != 0) {
        const int error = errno;
        g_unlink(state->partialPath.c_str());
        ShowWarning("The download could not be saved as " + state->finalPath + ": " + g_strerror(error));
    }
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_object_set_data_full(G_OBJECT(download), "rozidarude-download", new DownloadState,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
}

}  // namespace

gboolean DecideDownload(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* uriResponse = webkit_response_policy_decision_get_response(response);
    bool attachment = false;
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(uriResponse)) {
        const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
        attachment = disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
    }
    if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}

void HandleDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace host::gtk
