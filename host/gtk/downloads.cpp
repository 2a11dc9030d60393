#include "host/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/download_names.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/network_process.h"
#include "host/gtk/server_file_name.h"
#include "host/gtk/utf8.h"
#include "host/gtk/warning_box.h"

namespace host::gtk {

namespace {

constexpr const char* kStateKey = "rozidarude-download";
constexpr const char* kColumnKey = "rozidarude-download-rows";
constexpr const char* kRoleKey = "rozidarude-browser-window";
// The engine writes a download to its destination with this added until it has all of it.
constexpr const char* kEngineSuffix = ".wkdownload";
// Copies of one name tried before saving is given up ("report (99).csv").
constexpr int kMostCopies = 99;
// What the network library puts for header bytes that are not UTF-8 (U+FFFD).
constexpr const char* kReplacedBytes = "\xEF\xBF\xBD";

WebKitWebContext*& Context() {
    static WebKitWebContext* context = nullptr;
    return context;
}

enum class Phase { Asking, Running, Ended };

// A download is written under a hidden name beside the chosen file and renamed when complete,
// so the chosen name never holds a partial file. While it runs, a row at the bottom of the window
// it came from (the main window once that one has gone) shows its name and progress and can
// cancel it; once saved, the row opens the file or shows it in its folder.
struct DownloadState {
    ~DownloadState();

    Phase phase = Phase::Asking;
    std::string offered;
    std::string finalPath;
    std::string partialPath;
    // The user confirmed replacing a file of the chosen name in the save question.
    bool overwriteChosen = false;
    GtkWindow* owner = nullptr;
    gulong ownerGone = 0;
    GtkWidget* chooser = nullptr;  // weak; while the question is open
    GtkWidget* row = nullptr;      // weak; in the owner's window
    GtkWidget* label = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* buttons = nullptr;
};

using DownloadPtr = GObjectPtr<WebKitDownload>;

DownloadPtr keep(WebKitDownload* download) {
    return DownloadPtr::adoptRef(WEBKIT_DOWNLOAD(g_object_ref(download)));
}

// The downloads under way, for the question on closing their window.
std::vector<DownloadPtr>& Running() {
    static std::vector<DownloadPtr> running;
    return running;
}

// The downloads whose save question is open.
std::vector<DownloadPtr>& Asked() {
    static std::vector<DownloadPtr> asked;
    return asked;
}

void forget(std::vector<DownloadPtr>& downloads, WebKitDownload* download) {
    std::erase_if(downloads, [&](const DownloadPtr& d) { return d.get() == download; });
}

bool isRunning(WebKitDownload* download) {
    return std::any_of(Running().begin(), Running().end(),
                       [&](const DownloadPtr& d) { return d.get() == download; });
}

// The quit question while it is asked, and the downloads it asks about.
struct QuitQuestion {
    GtkDialog* box = nullptr;
    std::vector<DownloadPtr> about;
};

QuitQuestion& quitQuestion() {
    static QuitQuestion question;
    return question;
}

DownloadState* StateOf(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

std::string baseName(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    return name;
}

std::string folderOf(const std::string& path) {
    g_autofree gchar* folder = g_path_get_dirname(path.c_str());
    return folder;
}

std::string sizeText(guint64 bytes) {
    g_autofree gchar* text = g_format_size(bytes);
    return text;
}

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// Whether another running download is to be saved under this path.
bool takenByOther(const std::string& path, WebKitDownload* self) {
    return std::any_of(Running().begin(), Running().end(), [&](const DownloadPtr& d) {
        return d.get() != self && StateOf(d.get())->finalPath == path;
    });
}

// A download that has stopped for good leaves none of its partial files behind: the hidden one
// and the engine's own beside it.
void removePartials(DownloadState* state) {
    if (state->partialPath.empty()) return;
    g_unlink(state->partialPath.c_str());
    g_unlink((state->partialPath + kEngineSuffix).c_str());
}

void Ended(WebKitDownload* download) {
    StateOf(download)->phase = Phase::Ended;
    DownloadPtr kept = keep(download);  // alive while it leaves the lists that hold it
    forget(Running(), download);
    forget(Asked(), download);
    // Nothing is lost any more by closing: the question asked for them goes, and the window
    // closes as the user wanted.
    QuitQuestion& question = quitQuestion();
    if (question.box != nullptr && std::none_of(question.about.begin(), question.about.end(),
                                                [](const DownloadPtr& d) { return isRunning(d.get()); }))
        gtk_dialog_response(question.box, kOtherAnswer);
}

GtkWindow* MainWindow(GtkWidget* except) {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (window != except && !gtk_widget_in_destruction(window) &&
            GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kRoleKey)) ==
                static_cast<int>(BrowserWindow::Main) + 1)
            found = GTK_WINDOW(window);
    }
    g_list_free(toplevels);
    return found;
}

void setOwner(DownloadState* state, GtkWindow* owner);

// The window a download's row and question belong to is going: they move to the main window,
// where the download goes on.
void onOwnerGone(GtkWidget* window, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    GtkWindow* home = MainWindow(window);
    if (state->chooser != nullptr) gtk_window_set_transient_for(GTK_WINDOW(state->chooser), home);
    GtkWidget* column = home ? GTK_WIDGET(g_object_get_data(G_OBJECT(home), kColumnKey)) : nullptr;
    if (state->row != nullptr && column != nullptr) {
        g_object_ref(state->row);
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(state->row)), state->row);
        gtk_box_pack_end(GTK_BOX(column), state->row, FALSE, FALSE, 0);
        g_object_unref(state->row);
    }
    setOwner(state, home);
}

void setOwner(DownloadState* state, GtkWindow* owner) {
    if (state->owner != nullptr) g_signal_handler_disconnect(state->owner, state->ownerGone);
    state->owner = owner;
    state->ownerGone = owner ? g_signal_connect(owner, "destroy", G_CALLBACK(onOwnerGone), state) : 0;
}

DownloadState::~DownloadState() {
    setOwner(this, nullptr);
    if (chooser != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
    if (row != nullptr) g_object_remove_weak_pointer(G_OBJECT(row), reinterpret_cast<gpointer*>(&row));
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

void removeButtons(DownloadState* state) {
    gtk_container_foreach(
        GTK_CONTAINER(state->buttons), [](GtkWidget* button, gpointer) { gtk_widget_destroy(button); },
        nullptr);
}

void removeRow(DownloadState* state) {
    if (state->row != nullptr) gtk_widget_destroy(state->row);
}

void onCancelClicked(GtkButton*, gpointer download) { webkit_download_cancel(WEBKIT_DOWNLOAD(download)); }

void onDismissClicked(GtkButton*, gpointer download) { removeRow(StateOf(WEBKIT_DOWNLOAD(download))); }

// The row of a download that stopped without its file: what happened, and a way to dismiss it.
void rowSaysStopped(WebKitDownload* download, DownloadState* state, const std::string& text) {
    if (state->row == nullptr) return;
    gtk_widget_hide(state->progress);
    removeButtons(state);
    addButton(state, "Dismiss", G_CALLBACK(onDismissClicked), download);
    setRowText(state, text);
}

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

// A row at the bottom of the window the download belongs to, when that window has room for one.
void addRow(WebKitDownload* download, DownloadState* state) {
    if (state->owner == nullptr) return;
    GtkWidget* column = GTK_WIDGET(g_object_get_data(G_OBJECT(state->owner), kColumnKey));
    if (column == nullptr) return;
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
    if (state->row == nullptr || state->phase != Phase::Running) return;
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

// The engine's network process ended under the running downloads: they will never finish, and
// the engine says nothing of it. They are not cancelled: the engine would wait for the gone
// process's answer for good.
void onNetworkProcessEnded() {
    // Those still asked about cannot start any more: their question goes, and says why.
    std::vector<DownloadPtr> unstarted;
    for (const DownloadPtr& download : Asked()) unstarted.push_back(keep(download.get()));
    for (const DownloadPtr& download : unstarted) {
        DownloadState* state = StateOf(download.get());
        // The engine insists on a destination for a download whose question it was told would be
        // answered, even one that can never start: a folder made and removed at once, so nothing
        // could ever be written there.
        if (g_autofree gchar* nowhere = g_dir_make_tmp("rozidarude-interrupted-XXXXXX", nullptr)) {
            g_autofree gchar* path = g_build_filename(nowhere, "nothing", nullptr);
            g_autofree gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
            if (uri != nullptr) webkit_download_set_destination(download.get(), uri);
            g_rmdir(nowhere);
        }
        Ended(download.get());
        if (state->chooser != nullptr) gtk_widget_destroy(state->chooser);
        ShowWarning("The download of " + state->offered + " was interrupted: the network process stopped.");
    }
    std::vector<DownloadPtr> stopped;
    for (const DownloadPtr& download : Running()) stopped.push_back(keep(download.get()));
    for (const DownloadPtr& download : stopped) {
        DownloadState* state = StateOf(download.get());
        removePartials(state);
        Ended(download.get());
        rowSaysStopped(download.get(), state,
                       "The download of " + baseName(state->finalPath) +
                           " was interrupted: the network process stopped. Nothing was saved.");
    }
}

// The file chooser was answered: the download goes on, under the chosen name or a free one
// beside it, in whichever window still holds it.
void startSaving(WebKitDownload* download, DownloadState* state, const std::string& chosen) {
    const std::string folder = folderOf(chosen);
    std::string name = FitFileName(baseName(chosen));
    std::string path = folder + "/" + name;
    // The chooser asked before replacing a file on disk; a download under way is nobody's to replace.
    state->overwriteChosen = exists(path) && !takenByOther(path, download);
    if (takenByOther(path, download)) {
        name = UniqueFileName(name, [&](const std::string& candidate) {
            const std::string other = folder + "/" + candidate;
            return exists(other) || takenByOther(other, download);
        });
        path = folder + "/" + name;
    }
    state->finalPath = path;
    g_autofree gchar* tag = g_strdup_printf("%08x", g_random_int());
    state->partialPath = folder + "/" + PartialFileName(name, tag, kEngineSuffix);
    g_autofree gchar* uri = g_filename_to_uri(state->partialPath.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    // A row needs a window with room for one: the main window when the question's own had none.
    if (state->owner == nullptr || g_object_get_data(G_OBJECT(state->owner), kColumnKey) == nullptr)
        setOwner(state, MainWindow(nullptr));
    state->phase = Phase::Running;
    forget(Asked(), download);
    Running().push_back(keep(download));
    addRow(download, state);
    WatchNetworkProcess(onNetworkProcessEnded);
}

void onChooserResponse(GtkDialog* chooser, int response, gpointer data) {
    // The chooser's own reference goes with it.
    DownloadPtr download = keep(WEBKIT_DOWNLOAD(data));
    g_autofree gchar* chosen =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
    gtk_widget_destroy(GTK_WIDGET(chooser));
    DownloadState* state = StateOf(download.get());
    if (state->phase != Phase::Asking) return;  // it failed while the question was open, and said so
    if (chosen == nullptr) {
        Ended(download.get());
        webkit_download_cancel(download.get());
        return;
    }
    startSaving(download.get(), state, chosen);
}

// The name offered in the save question: the server's, made safe, or a free one beside a file or
// a download of that name.
std::string offeredName(const char* suggested, const std::string& folder, WebKitDownload* download) {
    const std::string name = SafeFileName(suggested ? suggested : "");
    return UniqueFileName(name, [&](const std::string& candidate) {
        const std::string path = folder + "/" + candidate;
        return exists(path) || takenByOther(path, download);
    });
}

// The name as the server sent it, when the network library could not read it: it replaces the
// offered name unless the user has changed that meanwhile.
void askForTheNameAsSent(WebKitDownload* download, const std::string& folder) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    WebKitURIResponse* response = webkit_download_get_response(download);
    if ((method != nullptr && g_strcmp0(method, "GET") != 0) || response == nullptr || Context() == nullptr)
        return;
    GtkWidget* chooser = StateOf(download)->chooser;
    g_autofree gchar* offered = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    AskServerFileName(
        Context(), webkit_uri_response_get_uri(response),
        [download = std::shared_ptr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download)), g_object_unref),
         folder, offered = std::string(offered ? offered : "")](std::string name) {
            GtkWidget* chooser = StateOf(download.get())->chooser;
            if (chooser == nullptr) return;
            g_autofree gchar* now = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
            if (now == nullptr || offered != now) return;
            const std::string better = offeredName(name.c_str(), folder, download.get());
            StateOf(download.get())->offered = ValidUtf8(better);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), ValidUtf8(better).c_str());
        });
}

// Asked without a loop of its own: the question is answered later, from the chooser's response,
// whatever has become of the window it was asked over meanwhile.
gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
    DownloadState* state = StateOf(download);
    GtkWindow* owner = nullptr;
    if (WebKitWebView* view = webkit_download_get_web_view(download)) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel) &&
            !gtk_widget_in_destruction(toplevel))
            owner = GTK_WINDOW(toplevel);
    }
    if (owner == nullptr) owner = MainWindow(nullptr);
    if (owner == nullptr) owner = ActiveWindow();
    setOwner(state, owner);

    GtkWidget* chooser =
        gtk_file_chooser_dialog_new("Save File", owner, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::string folder = downloads ? downloads : g_get_home_dir();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    state->offered = ValidUtf8(offeredName(suggestedName, folder, download));
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), state->offered.c_str());
    state->chooser = chooser;
    g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&state->chooser));
    if (suggestedName != nullptr && g_strstr_len(suggestedName, -1, kReplacedBytes) != nullptr)
        askForTheNameAsSent(download, folder);
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(onChooserResponse), g_object_ref(download),
        [](gpointer download, GClosure*) { g_object_unref(download); }, G_CONNECT_DEFAULT);
    gtk_widget_show(chooser);
    Asked().push_back(keep(download));
    WatchNetworkProcess(onNetworkProcessEnded);
    return TRUE;  // the destination comes later, from the chooser
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState* state = StateOf(download);
    if (state->phase == Phase::Ended) return;  // cancelled or interrupted by the program, and told
    removePartials(state);
    if (state->chooser != nullptr) gtk_widget_destroy(state->chooser);
    Ended(download);
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        removeRow(state);
        return;
    }
    const std::string name = state->finalPath.empty() ? std::string("the file") : baseName(state->finalPath);
    const std::string text = "The download of " + name + " failed.";
    rowSaysStopped(download, state, text);
    ShowWarning(text + "\n" + (error ? error->message : ""));
}

// The complete file under its final name: the chosen one when the user chose to replace a file,
// else the first free one of "name", "name (2)", ... , never replacing what appeared meanwhile.
int moveIntoPlace(WebKitDownload* download, DownloadState* state) {
    if (state->overwriteChosen)
        return g_rename(state->partialPath.c_str(), state->finalPath.c_str()) == 0 ? 0 : errno;
    const std::string folder = folderOf(state->finalPath);
    const std::string name = baseName(state->finalPath);
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        const std::string candidate = folder + "/" + NumberedFileName(name, copy);
        if (takenByOther(candidate, download)) continue;
        if (renameat2(AT_FDCWD, state->partialPath.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) ==
            0) {
            state->finalPath = candidate;
            return 0;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system that cannot refuse to replace: look first.
        if (exists(candidate)) continue;
        if (g_rename(state->partialPath.c_str(), candidate.c_str()) != 0) return errno;
        state->finalPath = candidate;
        return 0;
    }
    return EEXIST;
}

void onDownloadFinished(WebKitDownload* download, gpointer) {
    DownloadState* state = StateOf(download);
    if (state->phase != Phase::Running) return;  // failed, cancelled or interrupted: told already
    const int error = moveIntoPlace(download, state);
    Ended(download);
    if (error != 0) {
        removePartials(state);
        const std::string text =
            "The download could not be saved as " + state->finalPath + ": " + g_strerror(error);
        rowSaysStopped(download, state, text);
        ShowWarning(text);
        return;
    }
    if (state->row == nullptr) return;
    gtk_widget_hide(state->progress);
    removeButtons(state);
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

void HoldDownloadRows(GtkWindow* window, GtkWidget* column, BrowserWindow role) {
    g_object_set_data(G_OBJECT(window), kColumnKey, column);
    g_object_set_data(G_OBJECT(window), kRoleKey, GINT_TO_POINTER(static_cast<int>(role) + 1));
}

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

namespace {

// The downloads closing a window would cancel: every running one for the main window, since the
// program ends with it; none for a pop-up, whose downloads go on in the main window; for any
// other window, those it shows.
std::vector<DownloadPtr> cancelledByClosing(GtkWindow* window) {
    const int role = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kRoleKey));
    std::vector<DownloadPtr> cancelled;
    if (role == static_cast<int>(BrowserWindow::Popup) + 1) return cancelled;
    const bool main = role == static_cast<int>(BrowserWindow::Main) + 1;
    for (const DownloadPtr& download : Running())
        if (main || StateOf(download.get())->owner == window) cancelled.push_back(keep(download.get()));
    return cancelled;
}

}  // namespace

bool OwnsRunningDownloads(GtkWindow* window) { return !cancelledByClosing(window).empty(); }

bool MayCloseWindowWithDownloads(GtkWindow* window) {
    const std::vector<DownloadPtr> owned = cancelledByClosing(window);
    if (owned.empty()) return true;
    QuitQuestion& question = quitQuestion();
    if (question.box != nullptr) return false;  // asked already; that answer decides
    for (const DownloadPtr& download : owned) question.about.push_back(keep(download.get()));
    const bool stay = AskQuestion(
        "A download is in progress. Quit anyway?", "Cancel", "Quit", Dismissal::Default,
        [&](GtkDialog* box) { question.box = box; }, "Quit?");
    question.box = nullptr;
    question.about.clear();
    if (stay) return false;
    for (const DownloadPtr& download : owned) {
        if (!isRunning(download.get())) continue;
        // The program may end before the engine reports the cancellation: no partial file stays.
        removePartials(StateOf(download.get()));
        Ended(download.get());
        webkit_download_cancel(download.get());
    }
    return true;
}

void HandleDownloads(WebKitWebContext* context) {
    Context() = context;
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace host::gtk
