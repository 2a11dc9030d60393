#include "host/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/download_names.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/lifetime.h"
#include "host/gtk/network_process.h"
#include "host/gtk/server_file_name.h"
#include "host/gtk/utf8.h"
#include "host/gtk/warning_box.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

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

// A download's row at the bottom of a window: what has become of the download, its progress, and
// buttons that act on it. Each button keeps the download it acts on, so the row does as long as it
// is there. The row goes with its window, unless moved to another one before.
class DownloadRow {
public:
    struct Button {
        const char* caption;
        void (*clicked)(GtkButton*, gpointer download);
    };

    DownloadRow(GtkWidget* column, WebKitDownload* download);
    ~DownloadRow() {
        if (row_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(row_), reinterpret_cast<gpointer*>(&row_));
    }
    DownloadRow(const DownloadRow&) = delete;
    DownloadRow& operator=(const DownloadRow&) = delete;

    // Whether it is still on screen: not once its window has gone or the user dismissed it.
    bool shown() const { return row_ != nullptr; }
    void say(const std::string& text);
    // How far it has come, when the size is known; a pulse otherwise.
    void showProgress(std::optional<double> fraction);
    // These buttons instead of the ones it had.
    void offer(std::initializer_list<Button> buttons);
    // Ended, one way or another: no progress any more, and these buttons.
    void end(std::initializer_list<Button> buttons);
    void moveTo(GtkWidget* column);
    void remove();

private:
    WebKitDownload* download_;
    GtkWidget* row_;  // weak
    GtkWidget* label_;
    GtkWidget* progress_;
    GtkWidget* buttons_;
};

DownloadRow::DownloadRow(GtkWidget* column, WebKitDownload* download)
    : download_(download),
      row_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8)),
      label_(gtk_label_new(nullptr)),
      progress_(gtk_progress_bar_new()),
      buttons_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4)) {
    g_object_add_weak_pointer(G_OBJECT(row_), reinterpret_cast<gpointer*>(&row_));
    gtk_container_set_border_width(GTK_CONTAINER(row_), 4);
    atk_object_set_role(gtk_widget_get_accessible(row_), ATK_ROLE_STATUSBAR);
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_widget_set_size_request(progress_, 200, -1);
    gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row_), label_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row_), progress_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row_), buttons_, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(column), row_, FALSE, FALSE, 0);
    gtk_widget_show_all(row_);
}

void DownloadRow::say(const std::string& text) {
    if (row_ == nullptr) return;
    gtk_label_set_text(GTK_LABEL(label_), ValidUtf8(text).c_str());
    atk_object_set_name(gtk_widget_get_accessible(row_), ValidUtf8(text).c_str());
}

void DownloadRow::showProgress(std::optional<double> fraction) {
    if (row_ == nullptr) return;
    if (fraction)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), *fraction);
    else
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
}

void DownloadRow::end(std::initializer_list<Button> buttons) {
    if (row_ == nullptr) return;
    gtk_widget_hide(progress_);
    offer(buttons);
}

void DownloadRow::offer(std::initializer_list<Button> buttons) {
    // The new buttons come before the old ones go, so that the download is kept throughout.
    GList* old = gtk_container_get_children(GTK_CONTAINER(buttons_));
    for (const Button& wanted : buttons) {
        GtkWidget* button = gtk_button_new_with_mnemonic(wanted.caption);
        g_signal_connect_data(
            button, "clicked", G_CALLBACK(wanted.clicked), g_object_ref(download_),
            [](gpointer download, GClosure*) { g_object_unref(download); }, G_CONNECT_DEFAULT);
        gtk_box_pack_start(GTK_BOX(buttons_), button, FALSE, FALSE, 0);
        gtk_widget_show(button);
    }
    for (GList* item = old; item != nullptr; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
    g_list_free(old);
}

void DownloadRow::moveTo(GtkWidget* column) {
    if (row_ == nullptr || column == nullptr) return;
    g_object_ref(row_);
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(row_)), row_);
    gtk_box_pack_end(GTK_BOX(column), row_, FALSE, FALSE, 0);
    g_object_unref(row_);
}

void DownloadRow::remove() {
    if (row_ != nullptr) gtk_widget_destroy(row_);
}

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
    GtkWidget* chooser = nullptr;      // weak; while the question is open
    std::unique_ptr<DownloadRow> row;  // in the owner's window, once saving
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

// Each download's state, for as long as the download lives.
std::map<WebKitDownload*, std::unique_ptr<DownloadState>>& States() {
    static std::map<WebKitDownload*, std::unique_ptr<DownloadState>> states;
    return states;
}

DownloadState* StateOf(WebKitDownload* download) {
    auto found = States().find(download);
    return found != States().end() ? found->second.get() : nullptr;
}

// The windows that take download rows, while they exist.
struct RowHolder {
    GtkWindow* window;
    GtkWidget* column;
    BrowserWindow role;
};

std::vector<RowHolder>& RowHolders() {
    static std::vector<RowHolder> holders;
    return holders;
}

// The column of a window that takes download rows; null for any other window.
GtkWidget* columnOf(GtkWindow* window) {
    for (const RowHolder& holder : RowHolders())
        if (holder.window == window) return holder.column;
    return nullptr;
}

std::optional<BrowserWindow> roleOf(GtkWindow* window) {
    for (const RowHolder& holder : RowHolders())
        if (holder.window == window) return holder.role;
    return std::nullopt;
}

std::string baseName(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    return name;
}

std::string folderOf(const std::string& path) {
    g_autofree gchar* folder = g_path_get_dirname(path.c_str());
    return folder;
}

std::string sizeText(guint64 bytes) { return FormatSize(bytes); }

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
    // closes as the user wanted; once the engine's signal is through, since that may end the program.
    CallLater([] {
        QuitQuestion& question = quitQuestion();
        if (question.box != nullptr && std::none_of(question.about.begin(), question.about.end(),
                                                    [](const DownloadPtr& d) { return isRunning(d.get()); }))
            gtk_dialog_response(question.box, kOtherAnswer);
    });
}

GtkWindow* MainWindow(GtkWidget* except) {
    for (const RowHolder& holder : RowHolders())
        if (holder.role == BrowserWindow::Main && GTK_WIDGET(holder.window) != except &&
            !gtk_widget_in_destruction(GTK_WIDGET(holder.window)))
            return holder.window;
    return nullptr;
}

void setOwner(DownloadState* state, GtkWindow* owner);

// The window a download's row and question belong to is going: they move to the main window,
// where the download goes on.
void onOwnerGone(GtkWidget* window, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    GtkWindow* home = MainWindow(window);
    if (state->chooser != nullptr) gtk_window_set_transient_for(GTK_WINDOW(state->chooser), home);
    GtkWidget* column = home ? columnOf(home) : nullptr;
    if (state->row) state->row->moveTo(column);
    setOwner(state, home);
}

void setOwner(DownloadState* state, GtkWindow* owner) {
    if (state->owner != nullptr) g_signal_handlers_disconnect_by_data(state->owner, state);
    state->owner = owner;
    if (owner != nullptr) g_signal_connect(owner, "destroy", G_CALLBACK(onOwnerGone), state);
}

DownloadState::~DownloadState() {
    setOwner(this, nullptr);
    if (chooser != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
}

void removeRow(DownloadState* state) {
    if (state->row) state->row->remove();
}

void onCancelClicked(GtkButton*, gpointer download) { webkit_download_cancel(WEBKIT_DOWNLOAD(download)); }

void onDismissClicked(GtkButton*, gpointer download) { removeRow(StateOf(WEBKIT_DOWNLOAD(download))); }

// The row of a download that stopped without its file: what happened, and a way to dismiss it.
void rowSaysStopped(DownloadState* state, const std::string& text) {
    if (!state->row) return;
    state->row->end({{_("_Dismiss"), onDismissClicked}});
    state->row->say(text);
}

void showUri(GtkWindow* window, const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    if (!gtk_show_uri_on_window(window, uri.c_str(), GDK_CURRENT_TIME, &error))
        ShowWarning(Fill(_("Cannot open {1}: {2}"), {uri, error->message}));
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
    GtkWidget* column = columnOf(state->owner);
    if (column == nullptr) return;
    state->row = std::make_unique<DownloadRow>(column, download);
    state->row->offer({{_("_Cancel"), onCancelClicked}});
    state->row->say(Fill(_("Downloading {1}"), {baseName(state->finalPath)}));
}

void onReceivedData(WebKitDownload* download, guint64, gpointer) {
    DownloadState* state = StateOf(download);
    if (!state->row || !state->row->shown() || state->phase != Phase::Running) return;
    const guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    const std::string name = baseName(state->finalPath);
    if (total > 0) {
        state->row->showProgress(webkit_download_get_estimated_progress(download));
        // TRANSLATORS: "Downloading report.pdf: 1.5 MB of 4.0 MB".
        state->row->say(Fill(_("Downloading {1}: {2} of {3}"), {name, sizeText(received), sizeText(total)}));
    } else {
        state->row->showProgress(std::nullopt);
        state->row->say(Fill(_("Downloading {1}: {2}"), {name, sizeText(received)}));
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
        ShowWarning(
            Fill(_("The download of {1} was interrupted: the network process stopped."), {state->offered}));
    }
    std::vector<DownloadPtr> stopped;
    for (const DownloadPtr& download : Running()) stopped.push_back(keep(download.get()));
    for (const DownloadPtr& download : stopped) {
        DownloadState* state = StateOf(download.get());
        removePartials(state);
        Ended(download.get());
        rowSaysStopped(
            state,
            Fill(_("The download of {1} was interrupted: the network process stopped. Nothing was saved."),
                 {baseName(state->finalPath)}));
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
    if (state->owner == nullptr || columnOf(state->owner) == nullptr) setOwner(state, MainWindow(nullptr));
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
         folder, offered = std::string(offered ? offered : "")](const std::string& name) {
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
        gtk_file_chooser_dialog_new(_("Save File"), owner, GTK_FILE_CHOOSER_ACTION_SAVE, _("_Cancel"),
                                    GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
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
    const std::string name =
        state->finalPath.empty() ? std::string(_("the file")) : baseName(state->finalPath);
    const std::string text = Fill(_("The download of {1} failed."), {name});
    rowSaysStopped(state, text);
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
            Fill(_("The download could not be saved as {1}: {2}"), {state->finalPath, g_strerror(error)});
        rowSaysStopped(state, text);
        ShowWarning(text);
        return;
    }
    if (!state->row) return;
    state->row->end({{_("_Open"), onOpenClicked},
                     {_("Show in _Folder"), onShowInFolderClicked},
                     {_("_Dismiss"), onDismissClicked}});
    // TRANSLATORS: "Saved report.pdf (1.5 MB)".
    state->row->say(
        Fill(_("Saved {1} ({2})"),
             {baseName(state->finalPath), sizeText(webkit_download_get_received_data_length(download))}));
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    States()[download] = std::make_unique<DownloadState>();
    g_object_weak_ref(
        G_OBJECT(download),
        [](gpointer, GObject* gone) { States().erase(reinterpret_cast<WebKitDownload*>(gone)); }, nullptr);
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(onReceivedData), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
}

}  // namespace

void HoldDownloadRows(GtkWindow* window, GtkWidget* column, BrowserWindow role) {
    RowHolders().push_back({window, column, role});
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                         std::erase_if(RowHolders(), [gone](const RowHolder& holder) {
                             return GTK_WIDGET(holder.window) == gone;
                         });
                     }),
                     nullptr);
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
    const std::optional<BrowserWindow> role = roleOf(window);
    std::vector<DownloadPtr> cancelled;
    if (role == BrowserWindow::Popup) return cancelled;
    const bool main = role == BrowserWindow::Main;
    for (const DownloadPtr& download : Running())
        if (main || StateOf(download.get())->owner == window) cancelled.push_back(keep(download.get()));
    return cancelled;
}

}  // namespace

void CloseUnlessDownloadsKept(GtkWindow* window, const std::function<void(PageGuards)>& close) {
    const std::vector<DownloadPtr> owned = cancelledByClosing(window);
    if (owned.empty()) {
        close(PageGuards::Ask);
        return;
    }
    QuitQuestion& question = quitQuestion();
    if (question.box != nullptr) return;  // asked already; that answer decides
    for (const DownloadPtr& download : owned) question.about.push_back(keep(download.get()));
    const std::string text =
        owned.size() == 1
            ? Fill(_("Quit and stop downloading {1}?"), {baseName(StateOf(owned.front().get())->finalPath)})
            : Fill(P_("Quit and stop {1} download?", "Quit and stop {1} downloads?",
                      static_cast<unsigned long>(owned.size())),
                   {std::to_string(owned.size())});
    // Enter and Escape keep the downloads running; the cancelling answer comes first.
    question.box = AskQuestion({.text = text,
                                .defaultAnswer = _("_Cancel"),
                                .otherAnswer = _("_Quit"),
                                .title = _("Quit?"),
                                .dismissal = Dismissal::Default,
                                .place = DefaultPlace::First},
                               [close](Answer answer) {
                                   QuitQuestion& question = quitQuestion();
                                   question.box = nullptr;
                                   const std::vector<DownloadPtr> about = std::move(question.about);
                                   question.about.clear();
                                   if (answer == Answer::Default) return;
                                   for (const DownloadPtr& download : about) {
                                       if (!isRunning(download.get())) continue;
                                       // The program may end before the engine reports the
                                       // cancellation: no partial file stays.
                                       removePartials(StateOf(download.get()));
                                       Ended(download.get());
                                       webkit_download_cancel(download.get());
                                   }
                                   // One question per close: the pages are not asked as well.
                                   close(PageGuards::Skip);
                               });
}

void HandleDownloads(WebKitWebContext* context) {
    Context() = context;
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace host::gtk
