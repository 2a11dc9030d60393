#include "host/gtk/gtk_host.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "host/gtk/desktop_appearance.h"
#include "host/gtk/engine_origin.h"
#include "host/gtk/foreign_destroy.h"
#include "host/gtk/frame_geometry.h"
#include "host/gtk/host_state.h"
#include "host/gtk/http_probe.h"
#include "host/gtk/link_handover.h"
#include "host/gtk/native_window.h"
#include "host/gtk/negotiate_sites.h"
#include "host/gtk/spell_checking.h"
#include "host/gtk/trusted_site.h"
#include "host/gtk/utf8.h"
#include "host/gtk/warning_box.h"
#include "host/gtk/web_context.h"
#include "host/program_identity.h"
#include "host/translation.h"
#include "host/wayland_display.h"

// The icons embedded in the binary; registered by hand since nothing else would pull them out of
// the static library.
extern "C" void rozidarude_icons_register_resource(void);  // NOLINT(readability-identifier-naming): generated

namespace host::gtk {

namespace {

constexpr const char* kProgramName = "rozidarude";

#ifndef ROZIDARUDE_INSTALLED_FOLDER
#define ROZIDARUDE_INSTALLED_FOLDER "/usr/lib/rozidarude"
#endif

std::string FolderOfExecutable() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw RuntimeError(Fill(_("cannot find the program's folder: {1}"), {error.message()}));
    return executable.parent_path().string();
}

ProgramIdentity Identity() {
    std::error_code error;
    std::string installed = std::filesystem::canonical(ROZIDARUDE_INSTALLED_FOLDER, error).string();
    if (error) installed = ROZIDARUDE_INSTALLED_FOLDER;
    try {
        return IdentityOf(FolderOfExecutable(), installed);
    } catch (const RuntimeError&) {
        return IdentityOf("", installed);  // the load step reports the missing folder
    }
}

// When the program closes its active window, the window manager passes the keyboard to another
// of its windows after a short gap, in which the program still counts as having it.
constexpr gint64 kFocusHandOverMicroseconds = G_USEC_PER_SEC / 2;

// A launcher on Wayland hands the program an activation token; GTK 3 knows only the startup id,
// which it passes on to a running copy (a second start) and uses to bring the first window to
// the front. Compositors that speak both take the token for a startup id (mutter does). Taken
// out of the environment so that nothing the program starts uses it again.
void TakeActivationToken() {
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    if (token == nullptr) return;
    if (*token != '\0' && g_getenv("DESKTOP_STARTUP_ID") == nullptr)
        g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
    g_unsetenv("XDG_ACTIVATION_TOKEN");
}

// A full path to the compositor's socket inside the runtime folder becomes its name there, which
// the web engine's sandbox binds; with the path, the engine's processes found no display and the
// program ended at start.
void SpellWaylandDisplayForTheSandbox() {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    if (display == nullptr) return;
    if (const auto sandboxed = WaylandDisplayForSandbox(display, g_get_user_runtime_dir()))
        g_setenv("WAYLAND_DISPLAY", sandboxed->display.c_str(), TRUE);
}

GdkRectangle screenGeometry() {
    if (auto screen = PrimaryMonitor()) return *screen;
    throw RuntimeError(_("no screen to show the windows on"));
}

}  // namespace

struct GtkHost::State : HostState {
    explicit State(GtkHost& host)
        : probes([&host](unsigned probe, const ProbeResult& result) { host.probeFinished(probe, result); }) {}

    std::map<TimerId, guint> timers;  // to the main loop's source ids
    HttpProbes probes;
    std::string dataFolderName;
    std::optional<std::string> websiteDataProblem;
    std::unique_ptr<TrustedSite> trustedSite;
    std::unique_ptr<LinkHandover> links;
};

GtkHost::GtkHost(int& argc, char**& argv) : state_(std::make_unique<State>(*this)) {
    // The user's language from the start, for the messages written before GTK is up.
    std::setlocale(LC_ALL, "");
    try {
        BindTranslations(FolderOfExecutable());
    } catch (const RuntimeError&) {
        BindTranslations("");
    }
    const ProgramIdentity identity = Identity();
    // The desktop knows a window by these: the X11 class and the Wayland app id follow them.
    g_set_prgname(identity.applicationId.c_str());
    gdk_set_program_class(identity.applicationId.c_str());
    g_set_application_name("Tovel (Lokal)");
    rozidarude_icons_register_resource();
    TakeActivationToken();
    SpellWaylandDisplayForTheSandbox();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, _("%s: cannot open the display\n"), kProgramName);
        std::exit(1);
    }
    joinApplication(identity.applicationId);
    WatchForeignDestruction();
    FollowDesktopColorScheme();
    double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    if (resolution <= 0) resolution = 96;
    state_->twipsPerPixel = static_cast<float>(1440.0 / resolution);
    state_->dataFolderName = identity.dataFolderName;
    g_signal_connect(g_network_monitor_get_default(), "network-changed",
                     G_CALLBACK(+[](GNetworkMonitor*, gboolean, gpointer host) {
                         static_cast<GtkHost*>(host)->networkChanged();
                     }),
                     this);
}

// The engine starts its network process as its context is made, and that process reads its
// environment (the Kerberos sites among it) then and never again. So the context is made when
// the first window needs it, after the program has said which sites those are.
void GtkHost::startEngine() {
    if (state_->webContext) return;
    state_->webContext = GObjectPtr<WebKitWebContext>::adoptRef(
        CreateWebContext(state_->dataFolderName, state_->websiteDataProblem));
    state_->trustedSite =
        std::make_unique<TrustedSite>(state_->webContext.get(), WebsiteDataFolder(state_->webContext.get()));
    state_->links = std::make_unique<LinkHandover>(
        state_->webContext.get(), *this, [this](const std::string& address) { noProgramFor(address); });
    EnableSpellChecking(state_->webContext.get());
}

// One program folder runs once: a second start hands over to the first, which comes to the
// front, and ends. Two copies would share one website data folder and lose what both write.
void GtkHost::joinApplication(const std::string& applicationId) {
    GtkApplication* application = gtk_application_new(applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    state_->application = GObjectPtr<GtkApplication>::adoptRef(application);
    // Every folder's program finds the same embedded icons.
    g_application_set_resource_base_path(G_APPLICATION(application), "/org/rozidarude/Launcher");
    g_signal_connect(
        application, "activate",
        G_CALLBACK(+[](GApplication*, gpointer host) { static_cast<GtkHost*>(host)->startedAgain(); }), this);
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        std::fprintf(stderr, _("%s: warning: cannot tell whether the program runs already (%s)\n"),
                     kProgramName, error->message);
        state_->application = {};
        return;
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        g_application_activate(G_APPLICATION(application));
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application)))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        std::fflush(nullptr);
        _exit(0);
    }
}

// Handlers for this host first, then its pending timers; the references go with the state.
GtkHost::~GtkHost() {
    g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
    if (state_->application) g_signal_handlers_disconnect_by_data(state_->application.get(), this);
    for (auto [timer, source] : state_->timers) g_source_remove(source);
}

std::unique_ptr<NativeWindow> GtkHost::createWindowImpl(const std::string& formName, const FormDesign& design,
                                                        NativeEvents& events) {
    startEngine();
    return std::make_unique<GtkNativeWindow>(*state_, formName, design, events);
}

void GtkHost::runLoopImpl(Loop, const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void GtkHost::pumpImpl() {
    // What is pending now; a bound keeps a busy page from holding the caller here.
    for (int round = 0; round < 100 && g_main_context_pending(nullptr); ++round)
        g_main_context_iteration(nullptr, FALSE);
}

void GtkHost::endProgramImpl(int status) {
    std::fflush(nullptr);
    _exit(status);
}

void GtkHost::reportRuntimeErrorImpl(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    std::fflush(nullptr);
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                            "%s", ValidUtf8(message).c_str());
    gtk_window_set_title(GTK_WINDOW(box), kProgramName);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(box));
    _exit(1);
}

Host::Choice GtkHost::askImpl(const std::string& text, const std::string& defaultAnswer,
                              const std::string& otherAnswer) {
    // The program's flow goes on with the answer (the commit stores or returns to the text), so
    // it waits here, in the loop its modal forms use; the box itself answers as every question does.
    std::optional<Answer> answer;
    AskQuestion({.text = text, .defaultAnswer = defaultAnswer, .otherAnswer = otherAnswer},
                [&answer](Answer given) { answer = given; });
    runLoopImpl(Loop::Modal, [&answer] { return answer.has_value(); });
    return *answer == Answer::Default ? Choice::Default : Choice::Other;
}

std::string GtkHost::programFolderImpl() { return FolderOfExecutable(); }

Twips GtkHost::screenWidthImpl() {
    return static_cast<Twips>(screenGeometry().width) * state_->twipsPerPixel;
}
Twips GtkHost::screenHeightImpl() {
    return static_cast<Twips>(screenGeometry().height) * state_->twipsPerPixel;
}

bool GtkHost::keyboardInOtherProgramImpl() {
    bool active = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
        if (gtk_window_is_active(GTK_WINDOW(item->data))) active = true;
    g_list_free(toplevels);
    if (active || !state_->everActive) return false;
    return g_get_monotonic_time() - state_->activeWindowClosedAt > kFocusHandOverMicroseconds;
}

// Wayland compositors give a newly shown window the keyboard whatever the program asks
// (mutter, sway and weston were each seen to); X11 window managers honour the request.
bool GtkHost::showsWithoutFocusImpl() { return ProgramPlacesWindows(); }

void GtkHost::startTimerImpl(TimerId timer, Milliseconds delay) {
    struct Fire {
        GtkHost* host;
        TimerId timer;
    };
    const guint source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* fire = static_cast<Fire*>(data);
            fire->host->state_->timers.erase(fire->timer);
            fire->host->timerElapsed(fire->timer);
            return G_SOURCE_REMOVE;
        },
        new Fire{this, timer}, [](gpointer data) { delete static_cast<Fire*>(data); });
    state_->timers[timer] = source;
}

void GtkHost::cancelTimerImpl(TimerId timer) {
    auto found = state_->timers.find(timer);
    if (found == state_->timers.end()) return;
    g_source_remove(found->second);
    state_->timers.erase(found);
}

void GtkHost::probeImpl(ProbeId probe, const std::string& address) { state_->probes.start(probe, address); }

void GtkHost::cancelProbeImpl(ProbeId probe) { state_->probes.cancel(probe); }

double GtkHost::randomFractionImpl() { return g_random_double(); }

std::optional<std::string> GtkHost::websiteDataProblemImpl() {
    startEngine();
    return state_->websiteDataProblem;
}

void GtkHost::trustOriginImpl(const std::string& origin) {
    startEngine();
    state_->trustedSite->trust(origin);
}

void GtkHost::trustForKerberosImpl(const std::string& sites) { SetNegotiateSites(sites); }

std::string GtkHost::originOfImpl(std::string_view address) { return EngineOrigin(address); }

}  // namespace host::gtk
