#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/design.h"
#include "host/native.h"
#include "host/navigation.h"
#include "host/navigation_watchdog.h"

namespace host {

class Host;
class Form;

// Handles to a form's controls. A handle stays valid across loads and unloads of its form:
// every use goes through the form, and touching a control of a form that is not loaded loads
// it first, running its load step, without showing it.
class TextBox {
public:
    std::string text() const;
    void setText(std::string_view text);
    void setFocus();
    // Its events, as Form's bindings of the same names.
    void onKeyPress(std::function<void(std::int16_t& code)> step);

private:
    friend class Form;
    TextBox(Form& form, std::string name) : form_(&form), name_(std::move(name)) {}
    Form* form_;
    std::string name_;
};

class CommandButton {
public:
    void onClick(std::function<void()> step);

private:
    friend class Form;
    CommandButton(Form& form, std::string name) : form_(&form), name_(std::move(name)) {}
    Form* form_;
    std::string name_;
};

class BrowserView {
public:
    // Starts loading the address; a failure arrives later as the navigation-error event.
    void Navigate(std::string_view address);
    void Reload();
    // Ends the navigation under way where it is; the page shown stays and nothing is reported.
    void Stop();
    // The view shows blank while its page stays loaded behind, with what was typed into it. The
    // cover lifts by itself once a new page commits, or when uncovered.
    void Cover();
    void Uncover();
    bool covered() const;
    Twips height() const;
    Twips width() const;
    void setHeight(Twips height);
    void setWidth(Twips width);

    // Its events, as Form's bindings of the same names.
    void onNavigationStarted(std::function<void(const std::string&)> step);
    void onNavigationAnswered(std::function<void(const HttpResponse&)> step);
    void onPageLoaded(std::function<void(const std::string&)> step);
    void onPageStalled(std::function<void(const std::string&)> step);
    void onNavigateError(std::function<void(const NavigationFailure&)> step);
    void onReloadRequested(std::function<void()> step);
    void onNavigationSlow(std::function<void(const std::string&, NavigationKind)> step);
    void onNavigationEnded(std::function<void()> step);
    void onPageCrashed(std::function<void(PageLoss)> step);
    void onPopupsRefused(std::function<void()> step);
    void onContextCommand(std::string_view command, std::function<void()> step);

private:
    friend class Form;
    BrowserView(Form& form, std::string name) : form_(&form), name_(std::move(name)) {}
    Form* form_;
    std::string name_;
};

// A bar across the top of its window that tells the user something, with at most one button.
// Hidden until shown; hiding a bar of a form that is not loaded does nothing.
class MessageBar {
public:
    void Show(const MessageBarContent& content);
    void Hide();
    // Its button was pressed.
    void onAction(std::function<void()> step);

private:
    friend class Form;
    MessageBar(Form& form, std::string name) : form_(&form), name_(std::move(name)) {}
    Form* form_;
    std::string name_;
};

// A window that exists once for the whole run and is either not loaded, or loaded (hidden or
// shown). The rules of loading, showing and unloading live in Host; a Form carries its design,
// its event bindings and, while loaded, its native window.
class Form final : private NativeEvents {
public:
    Form(Host& host, std::string name, FormDesign design);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }
    const FormDesign& design() const { return design_; }
    bool isLoaded() const { return native_ != nullptr; }
    bool isShown() const { return shown_; }

    // Event bindings, made once by the code that owns the window.
    void onLoad(std::function<void()> step) { loadStep_ = std::move(step); }
    void onActivate(std::function<void()> step) { activateStep_ = std::move(step); }
    void onClick(std::string_view control, std::function<void()> step);
    void onKeyPress(std::string_view control, std::function<void(std::int16_t& code)> step);
    void onContextCommand(std::string_view control, std::string_view command, std::function<void()> step);
    void onBarAction(std::string_view control, std::function<void()> step);
    // A browser view's main-frame navigations. A navigation that has no answer within
    // kNoAnswerTimeout is stopped and fails with FailureReason::NoAnswer; one whose answer stops
    // arriving for kStalledBodyTimeout is stopped and reported as stalled, the page staying as far
    // as it came.
    void onNavigationStarted(std::string_view control, std::function<void(const std::string&)> step);
    void onNavigationAnswered(std::string_view control, std::function<void(const HttpResponse&)> step);
    void onPageLoaded(std::string_view control, std::function<void(const std::string&)> step);
    void onPageStalled(std::string_view control, std::function<void(const std::string&)> step);
    void onNavigateError(std::string_view control, std::function<void(const NavigationFailure&)> step);
    // Without a step, reload on the keyboard reloads the view.
    void onReloadRequested(std::string_view control, std::function<void()> step);
    // With this step bound, a navigation without an answer after kNoAnswerTimeout is not failed
    // but reported as slow and left running: the step decides whether its server is gone.
    void onNavigationSlow(std::string_view control,
                          std::function<void(const std::string&, NavigationKind)> step);
    // The navigation under way ended without a new page (a download, no content, stopped).
    void onNavigationEnded(std::string_view control, std::function<void()> step);
    // The view's page was lost with the process that showed it and is being loaded again.
    void onPageCrashed(std::string_view control, std::function<void(PageLoss)> step);

    // Lets the pages of the form's browser views run their leave-page guards, then runs then():
    // at once when there are none or guards are skipped, never when the user stays. A page that
    // neither closes nor asks within kPageCloseWait is not waited for on the next request.
    void AskPagesToClose(PageGuards guards, std::function<void()> then);
    void onPopupsRefused(std::string_view control, std::function<void()> step);

    // Asks for the user's attention (a taskbar button that flashes) until the window is active.
    void RequestAttention();

    // Outer size, frame and caption included. Touching it loads the form.
    Twips height();
    Twips width();
    void setHeight(Twips height);
    void setWidth(Twips width);

    TextBox textBox(std::string_view name);
    CommandButton commandButton(std::string_view name);
    BrowserView browserView(std::string_view name);
    MessageBar messageBar(std::string_view name);

private:
    friend class Host;
    friend class TextBox;
    friend class BrowserView;
    friend class MessageBar;

    NativeWindow& loadedWindow();  // loads the form when needed
    const ControlDesign& controlOfKind(std::string_view name, ControlKind kind) const;

    void nativeActivated() override;
    void nativeClicked(std::string_view control) override;
    void nativeKeyPress(std::string_view control, std::int16_t code) override;
    void nativeContextCommand(std::string_view control, std::string_view command) override;
    void nativeCloseRequested(PageGuards guards) override;
    void nativePagesClosed(std::string_view control) override;
    void nativeLeaveQuestionShown(std::string_view control) override;
    void nativeNavigationEnded(std::string_view control) override;
    void nativeWaitingForUser(std::string_view control) override;
    void nativeUserAnswered(std::string_view control) override;
    void nativePageCrashed(std::string_view control, PageLoss loss) override;
    void nativeBarAction(std::string_view control) override;
    void nativeNavigationStarted(std::string_view control, std::string_view address,
                                 NavigationKind kind) override;
    void nativeNavigationAnswered(std::string_view control, const HttpResponse& response) override;
    void nativeNavigationProgressed(std::string_view control) override;
    void nativeNavigationFinished(std::string_view control, std::string_view address) override;
    void nativeNavigateError(std::string_view control, const NavigationFailure& failure) override;
    void nativeReloadRequested(std::string_view control) override;
    void nativePopupsRefused(std::string_view control) override;

    // The native window went away: nothing it started is watched any more.
    void windowGone();
    NavigationWatchdog& watchdog(std::string_view control);
    template <typename Steps, typename Step>
    void bindStep(Steps& steps, std::string_view control, ControlKind kind, Step step);
    template <typename Steps, typename... Args>
    void run(Steps& steps, std::string_view control, Args&&... args);

    Host& host_;
    std::string name_;
    FormDesign design_;
    std::unique_ptr<NativeWindow> native_;
    bool shown_ = false;
    unsigned loadCount_ = 0;
    // When it was last shown, in the host's order of showing; the latest comes to the front when
    // the program is started again.
    unsigned shownSerial_ = 0;
    // Counted as shown but not on screen yet: it appears when the user comes to the program.
    bool waitingForUser_ = false;

    std::function<void()> loadStep_;
    std::function<void()> activateStep_;
    std::map<std::string, std::function<void()>, std::less<>> clickSteps_;
    std::map<std::string, std::function<void(std::int16_t&)>, std::less<>> keyPressSteps_;
    std::map<std::string, std::function<void()>, std::less<>> contextCommandSteps_;  // "control/command"
    std::map<std::string, std::function<void()>, std::less<>> barActionSteps_;
    std::map<std::string, std::function<void(const std::string&)>, std::less<>> navigationStartedSteps_;
    std::map<std::string, std::function<void(const HttpResponse&)>, std::less<>> navigationAnsweredSteps_;
    std::map<std::string, std::function<void(const std::string&)>, std::less<>> pageLoadedSteps_;
    std::map<std::string, std::function<void(const std::string&)>, std::less<>> pageStalledSteps_;
    std::map<std::string, std::function<void(const NavigationFailure&)>, std::less<>> navigateErrorSteps_;
    std::map<std::string, std::function<void()>, std::less<>> reloadSteps_;
    std::map<std::string, std::function<void()>, std::less<>> popupsRefusedSteps_;
    std::map<std::string, std::unique_ptr<NavigationWatchdog>, std::less<>> watchdogs_;
    std::map<std::string, std::function<void(const std::string&, NavigationKind)>, std::less<>> slowSteps_;
    std::map<std::string, std::function<void()>, std::less<>> navigationEndedSteps_;
    std::map<std::string, std::function<void(PageLoss)>, std::less<>> pageCrashedSteps_;
    std::set<std::string, std::less<>> covered_;

    // A close request waiting for the pages' answers.
    struct Closing {
        std::function<void()> then;
        std::set<std::string, std::less<>> waitingFor;  // views that have not closed yet
        bool questionShown = false;                     // a page is asking the user
        bool overdue = false;                           // kPageCloseWait has passed
        unsigned timer = 0;
    };
    std::optional<Closing> closing_;
    void stopWaitingForPages();
};

}  // namespace host
