#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Seen rarely on Wayland: the engine drops a navigation the program asked for without a word when
// it races the window's mapping. Either it never starts, or it starts the page over from nothing
// and shows a blank page. This keeps the address the program last asked for until a page of it
// commits or its load ends, and says when to ask for it once more:
// - when nothing has started kStartWait after asking (asking again only replaces a navigation
//   that is merely slow to start);
// - when a blank page finishes that the program did not ask for itself while it waits for another;
// - when the server asks for credentials or a certificate before the engine has told the
//   navigation's start: the engine ends such a question as the navigation starts, and the
//   navigation with it, as if stopped. Seen under load; kMaxEarlyQuestions times in a row at most.
class DroppedNavigationRetry {
public:
    static constexpr std::chrono::seconds kStartWait{5};
    static constexpr int kMaxEarlyQuestions = 3;

    // The program asks the view for an address. True when the binding is to watch for its start
    // for kStartWait (never for a blank page, which the program asks for on purpose).
    bool asked(std::string_view address);
    void started();
    // The server asks for credentials or a client certificate.
    void questionAsked();
    void committed(std::string_view address);
    // A load finished: the address to ask for again, if any.
    std::optional<std::string> finished();
    // kStartWait has passed without a start: the address to ask for again, if any.
    std::optional<std::string> startOverdue() const;
    // The navigation ended as stopped, though the program did not stop it: the address to ask for
    // again, if the engine ended it for a question asked before its start.
    std::optional<std::string> stoppedByTheEngine();
    // The navigation under way failed or was stopped: nothing is waited for any more.
    void ended();
    // The blank pages asked for went with the web process that was to show them.
    void processEnded();

    // The address asked for and not yet shown, if any.
    const std::optional<std::string>& waitingFor() const { return requested_; }

private:
    std::optional<std::string> requested_;
    // Blank pages the program asked for that have not finished yet.
    int blankPagesAskedFor_ = 0;
    // The navigation under way committed a blank page (not merely stopped on one).
    bool blankCommitted_ = false;
    // Asked for and not yet started.
    bool awaitingStart_ = false;
    // A question came before the start; the start ended it.
    bool earlyQuestion_ = false;
    bool questionEndedAtStart_ = false;
    int earlyQuestionsInARow_ = 0;
};

// The page every view shows when told to show nothing.
inline constexpr std::string_view kBlankPage = "about:blank";

}  // namespace host
