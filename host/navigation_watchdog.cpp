/*
 * Arms a host timer for each navigation phase. The no-answer timer runs from started until
 * answered. After that, each progressed call restarts the stalled timer. pause cancels both timers
 * while the user is asked, and resume re-arms the current phase's timer with its full timeout.
 * disarm, called by started, ended and the destructor, clears the flags and cancels both timers.
 */
#include "host/navigation_watchdog.h"

#include <utility>

#include "host/host.h"

namespace host {

NavigationWatchdog::NavigationWatchdog(Host& host, Timeouts timeouts,
                                       std::function<void(const std::string&, NavigationKind)> onNoAnswer,
                                       std::function<void(const std::string&, NavigationKind)> onStalled)
    : host_(host),
      timeouts_(timeouts),
      onNoAnswer_(std::move(onNoAnswer)),
      onStalled_(std::move(onStalled)) {}

NavigationWatchdog::~NavigationWatchdog() { disarm(); }

void NavigationWatchdog::disarm() {
    answering_ = false;
    underWay_ = false;
    paused_ = false;
    // std::exchange zeroes the stored id as it hands it to CancelTimer, so from then on the field
    // reads 0 for no timer.
    host_.CancelTimer(std::exchange(noAnswerTimer_, 0));
    host_.CancelTimer(std::exchange(stalledTimer_, 0));
}

void NavigationWatchdog::started(std::string address, NavigationKind kind) {
    disarm();
    address_ = std::move(address);
    kind_ = kind;
    underWay_ = true;
    armNoAnswer();
}

void NavigationWatchdog::armNoAnswer() {
    host_.CancelTimer(std::exchange(noAnswerTimer_, 0));
    noAnswerTimer_ = host_.StartTimer(timeouts_.noAnswer, [this] {
        noAnswerTimer_ = 0;
        // Copies: what the report does may end this watchdog.
        auto report = onNoAnswer_;
        report(std::string(address_), kind_);
    });
}

void NavigationWatchdog::armStalled() {
    host_.CancelTimer(std::exchange(stalledTimer_, 0));
    stalledTimer_ = host_.StartTimer(timeouts_.stalled, [this] {
        stalledTimer_ = 0;
        // Clearing answering_ makes later progressed calls do nothing, so a stall is reported
        // once.
        answering_ = false;
        auto report = onStalled_;
        report(std::string(address_), kind_);
    });
}

void NavigationWatchdog::answered() {
    host_.CancelTimer(std::exchange(noAnswerTimer_, 0));
    answering_ = true;
    progressed();
}

void NavigationWatchdog::progressed() {
    if (!answering_ || paused_) return;  // before the answer, after the end, or the user's turn
    armStalled();
}

void NavigationWatchdog::pause() {
    // Before started or after ended nothing is paused, so a later resume arms nothing.
    if (!underWay_ || paused_) return;
    paused_ = true;
    host_.CancelTimer(std::exchange(noAnswerTimer_, 0));
    host_.CancelTimer(std::exchange(stalledTimer_, 0));
}

void NavigationWatchdog::resume() {
    if (!paused_) return;
    paused_ = false;
    if (answering_)
        armStalled();
    else
        armNoAnswer();
}

void NavigationWatchdog::ended() { disarm(); }

}  // namespace host
