/*
 * Follows one view's navigation events to keep the address last asked for, so that the binding can
 * ask for it again when the engine dropped it. requested_ is held from asked until a page other
 * than blank commits or the load ends. finished, startOverdue and stoppedByTheEngine each answer
 * with that address when their case holds, and the flags set by started, questionAsked and
 * committed decide which case that is.
 */
#include "host/dropped_navigation.h"

#include <utility>

namespace host {

bool DroppedNavigationRetry::asked(std::string_view address) {
    // Asking for the blank page forgets any waiting address and counts one blank load that
    // finished will not take for a dropped one.
    if (address == kBlankPage) {
        requested_.reset();
        ++blankPagesAskedFor_;
        return false;
    }
    requested_ = std::string(address);
    awaitingStart_ = true;
    earlyQuestionsInARow_ = 0;
    return true;
}

void DroppedNavigationRetry::started() {
    blankCommitted_ = false;
    awaitingStart_ = false;
    // A question seen before this start was ended by it; stoppedByTheEngine takes that mark once.
    questionEndedAtStart_ = std::exchange(earlyQuestion_, false);
}

void DroppedNavigationRetry::questionAsked() {
    if (awaitingStart_ && requested_) earlyQuestion_ = true;
}

void DroppedNavigationRetry::committed(std::string_view address) {
    blankCommitted_ = address.empty() || address == kBlankPage;
    if (!blankCommitted_) requested_.reset();
}

std::optional<std::string> DroppedNavigationRetry::stoppedByTheEngine() {
    if (!std::exchange(questionEndedAtStart_, false) || !requested_ ||
        earlyQuestionsInARow_ >= kMaxEarlyQuestions)
        return std::nullopt;
    ++earlyQuestionsInARow_;
    // The retry is watched for its start again, and a question before that start may count once
    // more toward kMaxEarlyQuestions.
    awaitingStart_ = true;
    return requested_;
}

std::optional<std::string> DroppedNavigationRetry::finished() {
    if (!std::exchange(blankCommitted_, false)) return std::nullopt;
    // A blank page the program asked for itself has finished: nothing to retry, and one fewer is
    // owed.
    if (blankPagesAskedFor_ > 0) {
        --blankPagesAskedFor_;
        return std::nullopt;
    }
    return std::exchange(requested_, std::nullopt);
}

std::optional<std::string> DroppedNavigationRetry::startOverdue() const { return requested_; }

void DroppedNavigationRetry::ended() { requested_.reset(); }

void DroppedNavigationRetry::processEnded() { blankPagesAskedFor_ = 0; }

}  // namespace host
