#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/design.h"
#include "host/form.h"
#include "host/host.h"
#include "host/translation.h"
#include "store/server_address_file.h"

namespace dialog {

// The dialog's controls.
inline constexpr std::string_view kText1 = "Text1";
inline constexpr std::string_view kOKButton = "OKButton";
inline constexpr std::string_view kCancelButton = "CancelButton";

// The answers of the question after a failed save.
inline constexpr std::string_view kOpenWithoutSaving = N_("Open Without Saving");
inline constexpr std::string_view kBackToTheAddress = N_("Back");

// The server address dialog as created each time it is loaded.
host::FormDesign DialogDesign();

// The text with spaces (and only spaces) removed from both ends: what the commit compares
// with the stored address.
std::string TrimSpaces(std::string_view text);

// The commit's store step: writes the typed text, as typed, unless a file exists whose first
// line equals the text trimmed of end spaces. Returns whether it wrote. Throws store::FileError.
bool StoreServerAddress(const store::ServerAddressFile& file, std::string_view typed);

// "Set Server": shows the stored address (or the default), lets the user change it, stores it
// when it changed and opens it in the main window.
class Dialog {
public:
    Dialog(host::Host& host, const store::ServerAddressFile& file, host::Form& mainWindow,
           host::BrowserView mainView);

    host::Form& form() { return form_; }
    host::TextBox Text1() { return form_.textBox(kText1); }
    host::CommandButton OKButton() { return form_.commandButton(kOKButton); }
    host::CommandButton CancelButton() { return form_.commandButton(kCancelButton); }

    // OK, or Enter in Text1.
    void CommitServerAddress();
    // The commit's steps after storing: opens the address, closes the dialog, shows the main
    // window. Also for a server that answers again while the dialog shows what it was loaded with.
    void CommitWithoutStoring(const std::string& address);
    // Closes the dialog and shows the main window, storing and opening nothing: the page the
    // main window kept is what the user needs.
    void CloseWithoutOpening();

    // The address this run uses: one opened without saving it, else the stored one, else the
    // default. Throws store::FileError.
    std::string CurrentAddress() const;
    // An address the user chose to open though it could not be saved.
    const std::optional<std::string>& unsavedAddress() const { return unsaved_; }

    // Shown, whether modal or not.
    bool isOpen() const { return form_.isLoaded() && form_.isShown(); }
    // Text1 holds what the load step put there (the stored address, or the default without a
    // file): the user has not changed it. False when the file cannot be read.
    bool TextUnchanged();
    // True from a commit's navigation to its end; events handled in its pumps see it.
    bool committing() const { return committing_; }
    // Runs after every commit, once the dialog is closed and the main window shown.
    void onCommitEnded(std::function<void()> step) { commitEnded_ = std::move(step); }
    // Runs when a commit is about to open its address, once CurrentAddress() tells the new one.
    void onOpening(std::function<void()> step) { opening_ = std::move(step); }

private:
    void LoadStep();
    void ActivationStep();

    host::Host& host_;
    const store::ServerAddressFile& file_;
    host::Form& mainWindow_;
    host::BrowserView mainView_;
    host::Form form_;
    bool committing_ = false;
    // Kept for the run only, when the file cannot be written.
    std::optional<std::string> unsaved_;
    std::function<void()> commitEnded_;
    std::function<void()> opening_;
};

}  // namespace dialog
