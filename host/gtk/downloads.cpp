#include "host/gtk/downloads.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "host/gtk/utf8.h"
#include "host/gtk/warning_box.h"

namespace host::gtk {

namespace {

constexpr const char* kStateKey = "rozidarude-download";

// A download is written under a hidden name beside the chosen file and renamed when complete,
// so the chosen name never holds a partial file. While it runs, a row at the bottom of the window
// it came from shows its name and progress and can cancel it; once saved, the row opens the file
// or shows it in its folder.
struct DownloadState {
    ~DownloadState() {
        if (owner != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&owner));
        if (row != nullptr) g_object_remove_weak_pointer(G_OBJECT(row), reinterpret_cast<gpointer*>(&row));
    }

    std::string finalPath;
    std::string partialPath;
    bool failed = false;
    GtkWindow* owner = nullptr;  // weak
    GtkWidget* row = nullptr;    // weak; in the owner's window
    GtkWidget* label = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* buttons = nullptr;
};

// The downloads under way, for the question on closing their window.
std::vector<WebKitDownload*>& Running() {
    static std::vector<WebKitDownload*> running;
    return running;
}

DownloadState* StateOf(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void Finished(WebKitDownload* download) {
    auto& running = Running();
    running.erase(std::remove(running.begin(), running.end(), download), running.end());
}

std::string baseName(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    return name;
}

std::string sizeText(guint64 bytes) {
    g_autofree gchar* text = g_format_size(bytes);
    return text;
}

void setRowText(DownloadState* state, const std::string& text) {
    if (state->row == nullptr) return;
    gtk_label_set_text(GTK_LABEL(state->label), ValidUtf8(text).c_str());
    atk_object_set_name(gtk_widget_get_accessible(state->row), ValidUtf8(text).c_str());
}

GtkWidget* addButton(DownloadState* state, const char* caption, GCallback clicked, WebKitDownload* download) {
    GtkWidget* button = gtk_button_new_with_label(caption);
    g_signal_connect_object(button, "clicked", clicked, download, G_CONNECT_DEFAULT);
    gtk_box_pack_start(GTK_BOX(state->buttons), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    return button;
}

void removeRow(DownloadState* state) {
    if (state->row != nullptr) gtk_widget_destroy(state->row);
}

void onCancelClicked(GtkButton*, gpointer download) { webkit_download_cancel(WEBKIT_DOWNLOAD(download)); }

void onDismissClicked(GtkButton*, gpointer download) { removeRow(StateOf(WEBKIT_DOWNLOAD(download))); }

void showUri(GtkWindow* window, const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    if (!gtk_show_uri_on_window(window, uri.c_str(), GDK_CURRENT_TIME, &error))
        ShowWarning("Cannot open " + uri + ": " + error->message);
}

void onOpenClicked(GtkButton* button, gpointer download) {
    g_autofree gchar* uri =
        g_filename_to_uri(StateOf(WEBKIT_DOWNLOAD(download))->finalPath.c_str(), nullptr, nullptr);
    showUri(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(button))), uri);
}

// The desktop's file manager shows the file selected in its folder; without one, the folder
// opens as any folder does.
void onShowInFolderClicked(GtkButton* button, gpointer download) {
    const std::string path = StateOf(WEBKIT_DOWNLOAD(download))->finalPath;
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        const gchar* uris[] = {uri, nullptr};
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(bus);
        if (reply != nullptr) return;
    }
    g_autofree gchar* folder = g_path_get_dirname(path.c_str());
    g_autofree gchar* folderUri = g_filename_to_uri(folder, nullptr, nullptr);
    showUri(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(button))), folderUri);
}

// A row at the bottom of the window the download came from, when that window has room for one.
void addRow(WebKitDownload* download, DownloadState* state) {
    if (state->owner == nullptr) return;
    GtkWidget* column = gtk_bin_get_child(GTK_BIN(state->owner));
    if (column == nullptr || !GTK_IS_BOX(column)) return;
    state->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    g_object_add_weak_pointer(G_OBJECT(state->row), reinterpret_cast<gpointer*>(&state->row));
    // The row's buttons act on the download as long as the row is there.
    g_object_set_data_full(G_OBJECT(state->row), "rozidarude-row-download", g_object_ref(download),
                           g_object_unref);
    gtk_container_set_border_width(GTK_CONTAINER(state->row), 4);
    atk_object_set_role(gtk_widget_get_accessible(state->row), ATK_ROLE_STATUSBAR);
    state->label = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(state->label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(state->label), 0);
    state->progress = gtk_progress_bar_new();
    gtk_widget_set_size_request(state->progress, 200, -1);
    gtk_widget_set_valign(state->progress, GTK_ALIGN_CENTER);
    state->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(state->row), state->label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(state->row), state->progress, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(state->row), state->buttons, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(column), state->row, FALSE, FALSE, 0);
    addButton(state, "Cancel", G_CALLBACK(onCancelClicked), download);
    setRowText(state, "Downloading " + baseName(state->finalPath));
    gtk_widget_show_all(state->row);
}

void onReceivedData(WebKitDownload* download, guint64, gpointer) {
    DownloadState* state = StateOf(download);
    if (state->row == nullptr) return;
    const guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    const std::string name = baseName(state->finalPath);
    if (total > 0) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(state->progress),
                                      webkit_download_get_estimated_progress(download));
        setRowText(state, "Downloading " + name + ": " + sizeText(received) + " of " + sizeText(total));
    } else {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(state->progress));
        setRowText(state, "Downloading " + name + ": " + sizeText(received));
    }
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

    DownloadState* state = StateOf(download);
    state->finalPath = chosen;
    g_autofree gchar* folder = g_path_get_dirname(chosen);
    g_autofree gchar* partial =
        g_strdup_printf("%s/.%s.%08x.part", folder, baseName(chosen).c_str(), g_random_int());
    state->partialPath = partial;
    g_autofree gchar* uri = g_filename_to_uri(partial, nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    if (owner != nullptr) {
        state->owner = owner;
        g_object_add_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&state->owner));
    }
    Running().push_back(download);
    addRow(download, state);
    return TRUE;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState* state = StateOf(download);
    state->failed = true;
    Finished(download);
    removeRow(state);
    if (!state->partialPath.empty()) g_unlink(state->partialPath.c_str());
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    const std::string name = state->finalPath.empty() ? std::string("the file") : baseName(state->finalPath);
    ShowWarning("The download of " + name + " failed.\n" + (error ? error->message : ""));
}

void onDownloadFinished(WebKitDownload* download, gpointer) {
    DownloadState* state = StateOf(download);
    Finished(download);
    if (state->failed || state->partialPath.empty()) return;
    if (g_rename(state->partialPath.c_str(), state->finalPath.c_str()) != 0) {
        const int error = errno;
        g_unlink(state->partialPath.c_str());
        removeRow(state);
        ShowWarning("The download could not be saved as " + state->finalPath + ": " + g_strerror(error));
        return;
    }
    if (state->row == nullptr) return;
    gtk_widget_hide(state->progress);
    gtk_container_foreach(
        GTK_CONTAINER(state->buttons), [](GtkWidget* button, gpointer) { gtk_widget_destroy(button); },
        nullptr);
    addButton(state, "Open", G_CALLBACK(onOpenClicked), download);
    addButton(state, "Show in Folder", G_CALLBACK(onShowInFolderClicked), download);
    addButton(state, "Dismiss", G_CALLBACK(onDismissClicked), download);
    setRowText(state, "Saved " + baseName(state->finalPath) + " (" +
                          sizeText(webkit_download_get_received_data_length(download)) + ")");
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_object_set_data_full(G_OBJECT(download), kStateKey, new DownloadState,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(onReceivedData), nullptr);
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

bool MayCloseWindowWithDownloads(GtkWindow* window) {
    std::vector<WebKitDownload*> owned;
    for (WebKitDownload* download : Running())
        if (StateOf(download)->owner == window) owned.push_back(download);
    if (owned.empty()) return true;
    if (AskQuestion("A download is in progress. Quit anyway?", "Cancel", "Quit", Dismissal::Default, "Quit?"))
        return false;
    for (WebKitDownload* download : owned) {
        // The program may end before the engine reports the cancellation: no partial file stays.
        g_unlink(StateOf(download)->partialPath.c_str());
        webkit_download_cancel(download);
    }
    return true;
}

void HandleDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace host::gtk
