#pragma once

#include <functional>
#include <string>

#include "host/navigation.h"

namespace host {

class Host;

// Watches one browser view's main-frame navigation on the host's clock. The engine waits for
// good on a server that accepts a connection and never answers, or stops sending halfway, so
// this stops such a navigation: no answer within noAnswer after the start, or nothing new
// within stalled while the answer arrives.
class NavigationWatchdog {
public:
    struct Timeouts {
        Milliseconds noAnswer = kNoAnswerTimeout;
        Milliseconds stalled = kStalledBodyTimeout;
    };
    // Both run as event handlers, with the address and kind of the navigation that was given up.
    NavigationWatchdog(Host& host, Timeouts timeouts,
                       std::function<void(const std::string&, NavigationKind)> onNoAnswer,
                       std::function<void(const std::string&, NavigationKind)> onStalled);
    ~NavigationWatchdog();
    NavigationWatchdog(const NavigationWatchdog&) = delete;
    NavigationWatchdog& operator=(const NavigationWatchdog&) = delete;

    void started(std::string address, NavigationKind kind = NavigationKind::Other);
    void answered();
    void progressed();
    // Finished, failed, ended without a page, or the view went away.
    void ended();
    // The engine waits for the user (a sign-in prompt): the time they take is not the server's.
    // Once they have answered, the wait for the server starts over.
    void pause();
    void resume();

private:
    void disarm();

    Host& host_;
    Timeouts timeouts_;
    std::function<void(const std::string&, NavigationKind)> onNoAnswer_;
    std::function<void(const std::string&, NavigationKind)> onStalled_;
    std::string address_;
    NavigationKind kind_ = NavigationKind::Other;
    unsigned noAnswerTimer_ = 0;
    unsigned stalledTimer_ = 0;
    bool answering_ = false;
    bool underWay_ = false;
    bool paused_ = false;
    void armNoAnswer();
    void armStalled();
};

}  // namespace host
