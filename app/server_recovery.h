#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/retry_schedule.h"
#include "host/form.h"
#include "host/host.h"
#include "host/navigation.h"

namespace app {

// Brings the main window back to the server by itself once the server answers again, and keeps
// the message bar saying what is going on meanwhile. The server is asked in the background,
// never through the view, on a RetrySchedule; any answer but "not ready" (502, 503, 504) means
// it is back.
class ServerRecovery {
public:
    // What recovery needs of the rest of the program once the server is back.
    struct ProgramSteps {
        // The address to open once the server is back: the one that failed when it is on the
        // stored server and was no form submission, else the stored one.
        std::function<std::string(const std::string& failed, host::NavigationKind kind)> addressToReopen;
        // The "Set Server" dialog is open and its text is what it was loaded with.
        std::function<bool()> dialogOpen;
        std::function<bool()> dialogUntouched;
        // Closes the untouched dialog as its OK would, opening the address without storing.
        std::function<void(const std::string& address)> commitWithoutStoring;
        // Shows the page kept behind the cover as it was (a form whose submission failed), and
        // closes the dialog the failure brought up unless the user has typed into it.
        std::function<void()> showKeptPage;
        // The address asked to tell whether the server of a slow navigation is there at all.
        std::function<std::string(const std::string& slow)> serverPageOf;
        // The slow navigation's server does not answer either: it is stopped and failed.
        std::function<void(const std::string& address, host::NavigationKind kind)> giveUp;
    };

    ServerRecovery(host::Host& host, host::Form& window, std::string viewName, std::string barName,
                   ProgramSteps program, RetryPolicy policy = {});
    ~ServerRecovery();
    ServerRecovery(const ServerRecovery&) = delete;
    ServerRecovery& operator=(const ServerRecovery&) = delete;

    // What the main window's view reports.
    void Failed(const host::NavigationFailure& failure);
    void Answered(const host::HttpResponse& response);
    void Started(const std::string& address);
    void Loaded(const std::string& address);
    void Stalled(const std::string& address);
    // No answer after kNoAnswerTimeout: awaited while its server answers probes, given up once
    // the server does not.
    void Slow(const std::string& address, host::NavigationKind kind);
    // The navigation under way ended without a new page.
    void Ended();

    // Something the user should know that needs no answer (sign-ins that will not be kept):
    // shown until dismissed, or until a failure needs the bar.
    void Notice(const std::string& message, const std::string& next);

    // A change of network: ask at once.
    void NetworkChanged();
    // The message bar's button.
    void BarAction();
    // Reload on the keyboard. On the blank view after a failure it asks the server at once, and
    // once the server answers again it opens the page; false when it is an ordinary reload.
    bool ReloadRequested();

private:
    enum class State {
        Idle,
        AfterFailure,    // the view is blank; the dialog may be open
        NotReady,        // a gateway's "not ready" page is shown
        Unusable,        // the address cannot be asked for at all
        Stalled,         // a page stopped arriving
        AnsweringAgain,  // back, but the user has typed something else into the dialog
        Notice,          // a notice, not about the server
        Slow,            // a navigation outlasts the wait; its server is being asked
    };

    bool probing() const { return state_ == State::AfterFailure || state_ == State::NotReady; }
    void scheduleNext(std::optional<host::Seconds> retryAfter);
    void probeNow();
    void probed(const host::ProbeResult& result);
    void probeSlowServer();
    void slowServerProbed(const host::ProbeResult& result);
    void serverBack();
    void reopen();
    void tick();
    void stopAsking();
    void settle();  // back to Idle, bar hidden
    void showBar(const std::string& message, const std::string& next, const std::string& action);
    void hideBar();

    host::Host& host_;
    host::Form& window_;
    std::string viewName_;
    std::string barName_;
    ProgramSteps program_;
    RetrySchedule schedule_;

    State state_ = State::Idle;
    std::string address_;  // what failed or is not ready
    std::string asked_;    // what the probes ask for: a form's target is never asked
    host::NavigationKind kind_ = host::NavigationKind::Other;
    std::string sentence_;  // what the bar says went wrong
    host::Host::TimerId retryTimer_ = 0;
    host::Host::TimerId tickTimer_ = 0;
    host::Milliseconds untilRetry_{0};
    host::Host::ProbeId probe_ = 0;
};

}  // namespace app
