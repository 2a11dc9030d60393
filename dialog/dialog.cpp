#include "dialog/dialog.h"

#include "host/translation.h"

namespace dialog {

host::FormDesign DialogDesign() {
    using host::ControlKind;
    host::FormDesign design;
    design.caption = "Set Server";
    design.frame = host::FrameStyle::FixedDialog;
    design.taskbar = host::Taskbar::Hidden;
    design.clientWidth = 6030;
    design.clientHeight = 1455;
    design.icon = "server-key";
    // Creation order as designed; the tab order runs Text1, CancelButton, OKButton.
    design.controls = {
        {.name = std::string(kOKButton),
         .kind = ControlKind::CommandButton,
         .left = 4440,
         .top = 240,
         .width = 1215,
         .height = 375,
         .caption = "OK",
         .tabIndex = 2},
        {.name = std::string(kCancelButton),
         .kind = ControlKind::CommandButton,
         .left = 4440,
         .top = 720,
         .width = 1215,
         .height = 375,
         .caption = "Cancel",
         .tabIndex = 1},
        // The load step always replaces this text before the dialog is seen.
        {.name = std::string(kText1),
         .kind = ControlKind::TextBox,
         .left = 360,
         .top = 240,
         .width = 3735,
         .height = 375,
         .caption = "",
         .tabIndex = 0,
         // TRANSLATORS: what a screen reader says of the dialog's text box: what to type into it.
         .accessibleName = _("Server address, for example http://tovel-server:8080/")},
    };
    return design;
}

std::string TrimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

namespace {

// The commit has always let queued events run this many times between starting the navigation and
// closing the dialog. The navigation gets under way, and a failure reported at once (an address the
// engine refuses) is handled while the dialog still stands; the commit's end brings the dialog
// back for it (onCommitEnded). The number is the program's own, kept as it has always been: no
// toolkit needs it, and fewer or more would change when such a failure is seen.
constexpr int kPumpsBeforeClosing = 3;

}  // namespace

bool StoreServerAddress(const store::ServerAddressFile& file, std::string_view typed) {
    // Only the comparison ignores end spaces; the file gets the text as typed.
    if (file.ServerAddressExists() && TrimSpaces(typed) == file.ReadServerAddress()) return false;
    file.WriteServerAddress(typed);
    return true;
}

Dialog::Dialog(host::Host& host, const store::ServerAddressFile& file, host::Form& mainWindow,
               host::BrowserView mainView)
    : host_(host),
      file_(file),
      mainWindow_(mainWindow),
      mainView_(std::move(mainView)),
      form_(host, "Dialog", DialogDesign()) {
    form_.onLoad([this] { LoadStep(); });
    form_.onActivate([this] { ActivationStep(); });
    OKButton().onClick([this] { CommitServerAddress(); });
    Text1().onKeyPress([this](std::int16_t& code) {
        if (code == 13) CommitServerAddress();
    });
    // Ends the program, once the main window's pages have had their say: a page with unsaved
    // changes asks the user first.
    CancelButton().onClick(
        [this] { mainWindow_.AskPagesToClose(host::PageGuards::Ask, [this] { host_.EndProgram(); }); });
}

void Dialog::LoadStep() { Text1().setText(CurrentAddress()); }

std::string Dialog::CurrentAddress() const {
    if (unsaved_) return *unsaved_;
    return file_.ServerAddressExists() ? file_.ReadServerAddress()
                                       : std::string(store::kDefaultServerAddress);
}

void Dialog::ActivationStep() { Text1().setFocus(); }

void Dialog::CommitServerAddress() {
    const std::string address = Text1().text();
    // The address already opened without saving is not offered for saving again and again.
    const bool alreadyInUse = unsaved_ && TrimSpaces(address) == TrimSpaces(*unsaved_);
    if (!alreadyInUse) {
        try {
            StoreServerAddress(file_, address);
            unsaved_.reset();
        } catch (const store::FileError& error) {
            // A file the user may not change (an administrator's) must not leave them stuck:
            // the typed address can be used for this run. The old file content is intact.
            const auto choice = host_.Ask(
                host::Fill(_("The server address could not be saved.\n{1}\n\nOpen it anyway, for as long "
                             "as the program runs, without saving it?"),
                           {error.what()}),
                _(kOpenWithoutSaving.data()), _(kBackToTheAddress.data()));
            if (choice == host::Host::Choice::Other) return;  // the dialog stays with the text
            unsaved_ = address;
        }
    }
    CommitWithoutStoring(address);
}

void Dialog::CloseWithoutOpening() {
    host_.UnloadForm(form_);
    host_.ShowModeless(mainWindow_);
}

void Dialog::CommitWithoutStoring(const std::string& address) {
    struct Committing {
        bool& flag;
        explicit Committing(bool& f) : flag(f) { flag = true; }
        ~Committing() { flag = false; }
    };
    {
        Committing guard(committing_);
        if (opening_) opening_();
        mainView_.Navigate(address);
        for (int pump = 0; pump < kPumpsBeforeClosing; ++pump) host_.PumpMessages();
        host_.UnloadForm(form_);
        host_.ShowModeless(mainWindow_);
    }
    if (commitEnded_) commitEnded_();
}

bool Dialog::TextUnchanged() {
    if (!isOpen()) return false;
    try {
        return Text1().text() == CurrentAddress();
    } catch (const store::FileError&) {
        return false;  // unknown: treat what is shown as the user's
    }
}

}  // namespace dialog
