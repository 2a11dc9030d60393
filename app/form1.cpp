#include "app/form1.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "app/failure_text.h"
#include "app/inside_origins.h"
#include "app/kerberos_sites.h"
#include "app/server_origin.h"

namespace app {

namespace {

// The main window is as wide as the screen and this much less high: the room the program has
// always left for a taskbar along the bottom of the screen (about 0.7 inch, 67 pixels at 96 dots
// per inch). The binding still keeps the window within the work area the desktop gives.
constexpr host::Twips kRoomForTheTaskbar = 1000.0f;

}  // namespace

host::FormDesign Form1Design() {
    host::FormDesign design;
    design.caption = "Tovel (Lokal)";
    design.frame = host::FrameStyle::Sizable;
    design.taskbar = host::Taskbar::Shown;
    design.clientWidth = 6285;
    design.clientHeight = 4335;
    design.icon = "rozidarude";
    // The view fills the client area and follows every resize, so no page content ever lies
    // under the frame or out of reach.
    // The bar shows only while there is something to tell; the view takes the rest. It lies along
    // the bottom, where the dialog after a failure never covers what it says: a compositor that
    // places the dialog itself may put it at the main window's top (mutter puts a dialog that
    // is not modal at the top left, and attaches a modal one below the title bar).
    design.controls = {{.name = std::string(kMessageBar),
                        .kind = host::ControlKind::MessageBar,
                        .tabIndex = 1,
                        .placement = host::Placement::AlongBottom},
                       {.name = std::string(kWebBrowser1),
                        .kind = host::ControlKind::BrowserView,
                        .left = 0,
                        .top = 0,
                        .width = 1215,
                        .height = 1095,
                        .tabIndex = 0,
                        .placement = host::Placement::FillClientArea,
                        .contextCommands = {std::string(kSetServerCommand)}}};
    return design;
}

Form1::Form1(host::Host& host, const store::ServerAddressFile& file)
    : host_(host),
      file_(file),
      form_(host, "Form1", Form1Design()),
      recovery_(
          host, form_, std::string(kWebBrowser1), std::string(kMessageBar),
          ServerRecovery::ProgramSteps{
              .addressToReopen = [this](const std::string& failed,
                                        host::NavigationKind kind) { return AddressToReopen(failed, kind); },
              .dialogOpen = [this] { return dialog_->isOpen(); },
              .dialogUntouched = [this] { return dialog_->TextUnchanged(); },
              .commitWithoutStoring =
                  [this](const std::string& address) { dialog_->CommitWithoutStoring(address); },
              .showKeptPage = [this] { ShowKeptPage(); },
              .serverPageOf = [this](const std::string& slow) { return ServerPageOf(slow); },
              .giveUp = [this](const std::string& address,
                               host::NavigationKind kind) { GiveUpSlowNavigation(address, kind); }}) {
    form_.onLoad([this] { LoadStep(); });
    host::BrowserView view = WebBrowser1();
    view.onNavigateError([this](const host::NavigationFailure& failure) { OnNavigateError(failure); });
    view.onContextCommand(kSetServerCommand, [this] { OnSetServerCommand(); });
    view.onNavigationStarted([this](const std::string& address) { recovery_.Started(address); });
    view.onNavigationAnswered([this](const host::HttpResponse& response) { recovery_.Answered(response); });
    view.onPageLoaded([this](const std::string& address) { recovery_.Loaded(address); });
    view.onPageStalled([this](const std::string& address) { recovery_.Stalled(address); });
    view.onReloadRequested([this] { OnReloadRequested(); });
    view.onNavigationSlow(
        [this](const std::string& address, host::NavigationKind kind) { recovery_.Slow(address, kind); });
    view.onNavigationEnded([this] { recovery_.Ended(); });
    // The engine keeps no copy of a page's form fields outside the process that died (its session
    // state holds the addresses alone), so the user is told what could not be kept.
    view.onPageCrashed([this](host::PageLoss loss) { recovery_.Notice(DescribePageLost(loss), ""); });
    view.onPopupsRefused([this] { recovery_.Notice(DescribePopupsRefused(), DescribePopupLimits()); });
    MessageBar().onAction([this] { recovery_.BarAction(); });
    host_.onNetworkChanged([this] { recovery_.NetworkChanged(); });
    // The page stays as it was; the bar says why nothing opened.
    host_.onNoProgramFor(
        [this](const std::string& address) { recovery_.Notice(DescribeNoProgramFor(address), ""); });
}

void Form1::attach(dialog::Dialog& dialog) {
    dialog_ = &dialog;
    TrustStoredServerForKerberos();
    // Before the new server's page starts, so that it is trusted from its first script on.
    dialog_->onOpening([this] { TrustServer(); });
    dialog_->onCommitEnded([this] {
        if (std::exchange(failedDuringCommit_, false)) ShowDialogAfterFailure();
    });
}

void Form1::LoadStep() {
    const host::Twips height = host_.ScreenHeight() - kRoomForTheTaskbar;
    if (!std::isfinite(height)) throw host::RuntimeError("floating-point error in the window height");
    form_.setHeight(height);
    form_.setWidth(host_.ScreenWidth());
    // The view needs no size of its own: it fills the client area of whatever size the window
    // was granted.

    std::string address;
    if (file_.ServerAddressExists()) {
        address = file_.ReadServerAddress();
    } else {
        // Blank under the dialog, without a blank page in the view's history.
        WebBrowser1().Cover();
        host_.LoadForm(dialog_->form());
        host_.ShowModal(dialog_->form());
        // The program's first run has always ended this way: touching Text1 loads the closed
        // dialog once more, its load step reading the stored address again, and the default
        // address set into it goes with the dialog when it is discarded below. Nothing of it is
        // shown; it stays because the load step's reading of the file belongs to this flow.
        dialog_->Text1().setText(store::kDefaultServerAddress);
        // Open what the user has just stored (or chose to open without saving); the default
        // only when nothing was stored.
        address = dialog_->CurrentAddress();
    }
    host_.UnloadForm(dialog_->form());
    TrustServer();
    WebBrowser1().Navigate(address);
    // Said once a run: the window may be loaded again after its close box.
    if (const auto problem = host_.WebsiteDataProblem(); problem && !toldWebsiteDataProblem_) {
        toldWebsiteDataProblem_ = true;
        recovery_.Notice(DescribeWebsiteDataProblem(*problem), _(kWebsiteDataInMemory));
    }
}

// The view shows blank under the dialog, but the page it held stays loaded behind the cover,
// with whatever was typed into it: a form sent while the server is down is not lost.
void Form1::OnNavigateError(const host::NavigationFailure& failure) {
    WebBrowser1().Cover();
    ShowDialogAfterFailure();
    // The commit under way closes the dialog when it ends; it comes back then.
    if (dialog_->committing()) failedDuringCommit_ = true;
    recovery_.Failed(failure);
}

// The server this run uses is the one whose pages may notify and ask for the devices; an
// address elsewhere that the view happens to show never is. Its pages, and the sites the
// administrator names, open inside; the user's links elsewhere open in the desktop's programs.
void Form1::TrustServer() {
    std::vector<std::string> inside = ExtraInsideOrigins();
    try {
        const std::string server = dialog_->CurrentAddress();
        host_.TrustOrigin(TrustedOrigin(host_, server));
        inside.push_back(server);
    } catch (const store::FileError&) {
        host_.TrustOrigin("");  // no server known for sure: nobody is trusted
    }
    host_.SetInsideOrigins(inside);
    // The same list as at the start unless the user chose another server, which the binding
    // then says gets the ticket from the next start.
    host_.TrustForKerberos(NegotiateSites(inside, originSpelling()));
}

// The engine reads the Kerberos sites once, as it starts, and it starts with the first window:
// the stored server's site is given before then. The load step reads the file again and reports
// what is wrong with it; here a file that cannot be read only means no server yet.
void Form1::TrustStoredServerForKerberos() {
    std::vector<std::string> sites = ExtraInsideOrigins();
    try {
        if (file_.ServerAddressExists()) sites.push_back(file_.ReadServerAddress());
    } catch (const store::FileError&) {
    }
    host_.TrustForKerberos(NegotiateSites(sites, originSpelling()));
}

host::OriginSpelling Form1::originSpelling() {
    return [this](std::string_view address) { return host_.OriginOf(address).value_or(""); };
}

const std::vector<std::string>& Form1::ExtraInsideOrigins() {
    if (!extraInsideOrigins_) {
        const std::string path = host_.ProgramFolder() + "/" + std::string(kInsideOriginsFileName);
        InsideOriginsList list = ReadInsideOrigins(path);
        for (const std::string& skipped : list.skipped)
            std::fprintf(stderr, "rozidarude: %s: %s\n", path.c_str(), skipped.c_str());
        extraInsideOrigins_ = std::move(list.origins);
    }
    return *extraInsideOrigins_;
}

// While the user types in another program, the dialog must not take the keyboard: their words
// would replace the address and their Enter store it. The main window asks for them instead,
// and the dialog's activation step puts the focus into the text box once they come to it.
void Form1::ShowDialogAfterFailure() {
    const bool keyboardElsewhere = host_.KeyboardInOtherProgram();
    host_.LoadForm(dialog_->form());
    host_.ShowModeless(dialog_->form(),
                       keyboardElsewhere ? host::Activation::LeaveFocus : host::Activation::TakeFocus);
    if (keyboardElsewhere) form_.RequestAttention();
}

// F5 on the blank view after a failure asks the server at once; the page kept behind the cover
// is never reloaded, which would lose what was typed into it.
void Form1::OnReloadRequested() {
    if (recovery_.ReloadRequested() || WebBrowser1().covered()) return;
    WebBrowser1().Reload();
}

// The form whose submission failed is shown again as the user left it. The dialog the failure
// brought up closes unless the user has typed into it.
void Form1::ShowKeptPage() {
    WebBrowser1().Uncover();
    if (dialog_->isOpen() && dialog_->TextUnchanged()) dialog_->CloseWithoutOpening();
}

// Whether the server of a slow page is there at all is asked at its start page: the slow page
// itself would be as slow. The stored address is that page when it is another page of the same
// server; else the server's root.
std::string Form1::ServerPageOf(const std::string& slow) {
    try {
        if (std::string stored = dialog_->CurrentAddress(); stored != slow && SameServer(host_, slow, stored))
            return stored;
    } catch (const store::FileError&) {
    }
    const std::string origin = TrustedOrigin(host_, slow);
    return origin.empty() ? slow : origin + "/";
}

// The server of a slow page does not answer either: it hangs, and the page is a failure.
void Form1::GiveUpSlowNavigation(const std::string& address, host::NavigationKind kind) {
    WebBrowser1().Stop();
    OnNavigateError(
        host::NavigationFailure{.address = address, .reason = host::FailureReason::NoAnswer, .kind = kind});
}

// A page of the stored server is opened again where it failed; a form is never sent again by
// itself, and an address elsewhere gives way to the stored one.
std::string Form1::AddressToReopen(const std::string& failed, host::NavigationKind kind) {
    std::string stored;
    try {
        stored = dialog_->CurrentAddress();  // an address opened without saving counts for this run
    } catch (const store::FileError&) {
        return failed;
    }
    if (kind != host::NavigationKind::FormSubmission && SameServer(host_, failed, stored)) return failed;
    return stored;
}

// A reachable but wrong address can be changed at any time: the dialog comes up as after a
// failure, but the page stays.
void Form1::OnSetServerCommand() { ShowDialogWithoutBlocking(); }

// A dialog that is open already keeps what the user typed: loading it again does nothing.
void Form1::ShowDialogWithoutBlocking() {
    host_.LoadForm(dialog_->form());
    host_.ShowModeless(dialog_->form());
}

Program::Program(host::Host& host, const store::ServerAddressFile& file)
    : form1_(host, file), dialog_(host, file, form1_.form(), form1_.WebBrowser1()) {
    form1_.attach(dialog_);
}

}  // namespace app
