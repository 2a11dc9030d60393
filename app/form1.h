#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/server_recovery.h"
#include "dialog/dialog.h"
#include "host/design.h"
#include "host/form.h"
#include "host/host.h"
#include "store/server_address_file.h"

namespace app {

// The main window's controls.
inline constexpr std::string_view kWebBrowser1 = "WebBrowser1";
inline constexpr std::string_view kMessageBar = "MessageBar";

// The view's context menu command that brings up the server address dialog.
inline constexpr std::string_view kSetServerCommand = "Set Server\u2026";

// The main window as created each time it is loaded.
host::FormDesign Form1Design();

// "Tovel (Lokal)": the main window, filled by the browser view that shows the server's pages.
class Form1 {
public:
    Form1(host::Host& host, const store::ServerAddressFile& file);

    // The dialog is made after the window it navigates, so it is attached afterwards.
    void attach(dialog::Dialog& dialog);

    host::Form& form() { return form_; }
    host::BrowserView WebBrowser1() { return form_.browserView(kWebBrowser1); }
    host::MessageBar MessageBar() { return form_.messageBar(kMessageBar); }

private:
    void LoadStep();
    void OnNavigateError(const host::NavigationFailure& failure);
    void OnSetServerCommand();
    void OnReloadRequested();
    void ShowDialogWithoutBlocking();
    void ShowDialogAfterFailure();
    void TrustServer();
    void TrustStoredServerForKerberos();
    std::string AddressToReopen(const std::string& failed, host::NavigationKind kind);
    void ShowKeptPage();
    std::string ServerPageOf(const std::string& slow);
    void GiveUpSlowNavigation(const std::string& address, host::NavigationKind kind);

    host::Host& host_;
    const store::ServerAddressFile& file_;
    host::Form form_;
    dialog::Dialog* dialog_ = nullptr;
    ServerRecovery recovery_;
    // A failure arrived while a commit was under way; the commit closes the dialog at its end,
    // so it is brought back then.
    bool failedDuringCommit_ = false;
    bool toldWebsiteDataProblem_ = false;
    // The administrator's extra inside origins, read once a run.
    std::optional<std::vector<std::string>> extraInsideOrigins_;
    const std::vector<std::string>& ExtraInsideOrigins();
    // Origins as the host's engine spells them.
    host::OriginSpelling originSpelling();
};

// The program's two windows, each existing once for the whole run.
class Program {
public:
    Program(host::Host& host, const store::ServerAddressFile& file);
    host::Form& startupForm() { return form1_.form(); }
    Form1& form1() { return form1_; }
    dialog::Dialog& dialog() { return dialog_; }

private:
    Form1 form1_;
    dialog::Dialog dialog_;
};

}  // namespace app
