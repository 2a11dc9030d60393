#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/design.h"
#include "host/form.h"
#include "host/link_policy.h"
#include "host/native.h"
#include "host/navigation.h"

namespace host {

// A failure of a host operation. Like every error that escapes an event handler, it ends up in
// the run-time error report, which ends the program.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window toolkit as the program sees it. The rules every binding shares (what loading,
// showing and unloading mean, when the activation step runs, how a failing handler is
// reported) are implemented here once; a binding supplies native windows, loops and screen
// facts through the ...Impl hooks.
class Host {
public:
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Not loaded: creates the window hidden and runs its load step. Loaded: nothing.
    void LoadForm(Form& form);
    // Loads when needed, shows and activates, and blocks until the form is unloaded while
    // every other event goes on being handled.
    void ShowModal(Form& form);
    // Loads when needed, shows and returns at once; activates unless told to leave the
    // keyboard where it is. Where the binding cannot show a window without giving it the
    // keyboard, a form to be shown without it waits, counting as shown, until the user comes to
    // one of the program's windows (or starts the program again), and then appears with the
    // keyboard.
    void ShowModeless(Form& form, Activation activation = Activation::TakeFocus);
    // Closes the window and discards its controls; nothing on a form that is not loaded.
    void UnloadForm(Form& form);
    // Handles the events pending at the call, then returns.
    void PumpMessages();
    // Ends the program at once with status 0; nothing more of the program runs.
    [[noreturn]] void EndProgram();

    // The folder of the program's executable, without a trailing separator.
    std::string ProgramFolder();
    Twips ScreenWidth();
    Twips ScreenHeight();

    // A question with two answers, the default one first; Enter gives the default, closing the
    // question the other. Blocks like a modal window while events go on.
    enum class Choice { Default, Other };
    Choice Ask(std::string_view text, std::string_view defaultAnswer, std::string_view otherAnswer);

    // True when another program has the keyboard: none of this program's windows is active,
    // though one has been. Until the program's first window was ever active it is false, so a
    // program just started by the user counts as having it.
    bool KeyboardInOtherProgram();

    // One-shot timers on the host's clock; the step runs as an event handler. Ids are never 0,
    // so 0 can stand for "no timer"; cancelling 0 or a timer that has run does nothing.
    using TimerId = unsigned;
    TimerId StartTimer(Milliseconds delay, std::function<void()> step);
    void CancelTimer(TimerId timer);

    // One request for the address in the background, apart from every view and its website
    // data; done runs as an event handler with what it found. Cancelling 0 or a finished probe
    // does nothing.
    using ProbeId = unsigned;
    ProbeId Probe(std::string_view address, std::function<void(const ProbeResult&)> done);
    void CancelProbe(ProbeId probe);

    // The network changed (a link came up, an address or route changed).
    void onNetworkChanged(std::function<void()> step) { networkChangedStep_ = std::move(step); }

    // Why website data (sign-ins) cannot be kept beyond this run: the folder and the reason.
    std::optional<std::string> WebsiteDataProblem() { return websiteDataProblemImpl(); }

    // Uniform in [0, 1): jitter for schedules.
    double RandomFraction();

    // An address's origin as the binding's engine spells it ("http://xn--bcher-kva.example:8080"
    // for "http://bücher.example:8080/x"), nothing for an address that has none. What counts as
    // one server is decided here alone: every comparison of origins goes through it, so that the
    // program and the engine never disagree on which pages are the server's.
    std::optional<std::string> OriginOf(std::string_view address);
    bool SameOrigin(std::string_view a, std::string_view b);

    // The server's origin, spelled by OriginOf, or empty for none. Its pages may show notifications without
    // asking and may ask for the camera, microphone, location and clipboard; every other origin is refused
    // all of these.
    void TrustOrigin(std::string_view origin) { trustOriginImpl(std::string(origin)); }

    // The addresses whose origins are inside (the server's, the administrator's extra ones):
    // what the user opens elsewhere goes to the desktop's programs. Origins are spelled as the
    // binding's engine spells them; an address without one is left out.
    void SetInsideOrigins(const std::vector<std::string>& addresses);
    // The sites whose Kerberos (Negotiate) challenges are answered with the user's ticket, http
    // included, as the engine's setting spells them (app/kerberos_sites.h); empty for none. The
    // engine reads the list once, as it starts with the first window: the first list given
    // before then holds for the run, and a different one later takes effect at the next start.
    void TrustForKerberos(std::string_view sites) { trustForKerberosImpl(std::string(sites)); }
    // Where a view's navigation goes; the bindings ask before a navigation starts.
    LinkDestination WhereNavigationGoes(std::string_view address, NavigationStart start,
                                        RequestBody body = RequestBody::Empty);
    // No program on the desktop opens an address handed to it.
    void onNoProgramFor(std::function<void(const std::string& address)> step) {
        noProgramForStep_ = std::move(step);
    }

    // Loads and shows the start-up form and handles events until no form is loaded.
    // Returns the exit status.
    int Run(Form& startup);

    // Every event handler runs through here: an error that escapes it is reported and ends
    // the program.
    void dispatch(const std::function<void()>& handler);

    // The run-time error report: tells the user what failed and ends the program (status 1).
    [[noreturn]] void reportRuntimeError(std::string_view message);

protected:
    Host() = default;

    virtual std::unique_ptr<NativeWindow> createWindowImpl(const std::string& formName,
                                                           const FormDesign& design,
                                                           NativeEvents& events) = 0;
    enum class Loop { Main, Modal };
    // Handles events until done() is true. The headless binding's main loop also returns when
    // it has nothing left to handle.
    virtual void runLoopImpl(Loop loop, const std::function<bool()>& done) = 0;
    virtual void pumpImpl() = 0;
    [[noreturn]] virtual void endProgramImpl(int status) = 0;
    [[noreturn]] virtual void reportRuntimeErrorImpl(const std::string& message) = 0;
    virtual Choice askImpl(const std::string& text, const std::string& defaultAnswer,
                           const std::string& otherAnswer) = 0;
    virtual std::string programFolderImpl() = 0;
    virtual Twips screenWidthImpl() = 0;
    virtual Twips screenHeightImpl() = 0;
    virtual bool keyboardInOtherProgramImpl() = 0;
    // False where every window shown gets the keyboard, whatever the program asks (Wayland
    // compositors focus a new window of the program the user last used, or any new window).
    virtual bool showsWithoutFocusImpl() = 0;
    virtual void startTimerImpl(TimerId timer, Milliseconds delay) = 0;
    virtual void cancelTimerImpl(TimerId timer) = 0;
    virtual void probeImpl(ProbeId probe, const std::string& address) = 0;
    virtual void cancelProbeImpl(ProbeId probe) = 0;
    virtual double randomFractionImpl() = 0;
    virtual std::optional<std::string> websiteDataProblemImpl() = 0;
    virtual void trustOriginImpl(const std::string& origin) = 0;
    virtual void trustForKerberosImpl(const std::string& sites) = 0;
    // An address's origin as the binding's engine spells it; "null" or empty for none.
    virtual std::string originOfImpl(std::string_view address) = 0;

    bool anyFormLoaded() const;

    // What a binding reports back, on the user-interface thread.
    void timerElapsed(TimerId timer);
    void probeFinished(ProbeId probe, const ProbeResult& result);
    void networkChanged();
    // The program was started again while it runs: the window shown last of those still shown
    // comes to the front with the keyboard, as the user would look for it.
    void startedAgain();
    // An address handed to the desktop found no program to open it.
    void noProgramFor(const std::string& address);

private:
    friend class Form;
    void registerForm(Form& form);
    void unregisterForm(Form& form);
    void formActivated(Form& form);
    // Shows a form that waits for the user, with the keyboard.
    void showWaiting(Form& form);

    std::vector<Form*> forms_;
    std::map<TimerId, std::function<void()>> timers_;
    TimerId lastTimer_ = 0;
    std::map<ProbeId, std::function<void(const ProbeResult&)>> probes_;
    ProbeId lastProbe_ = 0;
    std::function<void()> networkChangedStep_;
    std::function<void(const std::string&)> noProgramForStep_;
    std::set<std::string, std::less<>> insideOrigins_;
    // The program's active window as far as activation steps are concerned: switching to
    // another program and back does not count as a new activation.
    Form* activeForm_ = nullptr;
    unsigned lastShown_ = 0;
};

}  // namespace host
