#include "app/server_recovery.h"

#include <chrono>
#include <utility>

#include "app/failure_text.h"

namespace app {

namespace {

constexpr host::Milliseconds kCountdownStep = std::chrono::seconds(1);

bool isBlank(const std::string& address) { return address == "about:blank"; }

}  // namespace

ServerRecovery::ServerRecovery(host::Host& host, host::Form& window, std::string viewName,
                               std::string barName, ProgramSteps program, RetryPolicy policy)
    : host_(host),
      window_(window),
      viewName_(std::move(viewName)),
      barName_(std::move(barName)),
      program_(std::move(program)),
      schedule_(std::move(policy)) {}

ServerRecovery::~ServerRecovery() { stopAsking(); }

void ServerRecovery::Failed(const host::NavigationFailure& failure) {
    stopAsking();
    schedule_.reset();
    address_ = failure.address;
    kind_ = failure.kind;
    asked_ = kind_ == host::NavigationKind::FormSubmission ? program_.serverPageOf(address_) : address_;
    sentence_ = DescribeFailure(failure);
    if (failure.reason == host::FailureReason::AddressNotUsable) {
        // Asking again cannot help; only another address can.
        state_ = State::Unusable;
        showBar(sentence_, _(kCorrectTheAddress), "");
        return;
    }
    state_ = State::AfterFailure;
    scheduleNext(std::nullopt);
}

void ServerRecovery::Answered(const host::HttpResponse& response) {
    if (state_ == State::Slow) settle();  // the slow page is arriving after all
    if (!host::IsServerNotReadyStatus(response.status)) return;
    // The gateway's page is shown as sent; no dialog, since something answered.
    stopAsking();
    schedule_.reset();
    state_ = State::NotReady;
    address_ = response.address;
    kind_ = response.kind;
    asked_ = address_;
    sentence_ = DescribeNotReady(response.address, response.status);
    scheduleNext(response.retryAfter);
}

void ServerRecovery::Notice(const std::string& message, const std::string& next) {
    if (state_ != State::Idle) return;  // the server's trouble comes first
    state_ = State::Notice;
    showBar(message, next, kDismiss);
}

void ServerRecovery::Started(const std::string& address) {
    if (isBlank(address) || state_ == State::Idle || state_ == State::Notice) return;
    // The user or the page went elsewhere: what was being waited for no longer matters.
    settle();
}

void ServerRecovery::Loaded(const std::string& address) {
    if (isBlank(address) || state_ == State::Idle || state_ == State::Notice) return;
    if (state_ == State::NotReady && address == address_) return;  // the gateway's own page
    settle();
}

void ServerRecovery::Slow(const std::string& address, host::NavigationKind kind) {
    stopAsking();
    state_ = State::Slow;
    address_ = address;
    kind_ = kind;
    showBar(DescribeSlow(address), "", _(kStop));
    probeSlowServer();
}

void ServerRecovery::Ended() {
    if (state_ == State::Slow) settle();
}

void ServerRecovery::probeSlowServer() {
    host_.CancelTimer(std::exchange(retryTimer_, 0));
    probe_ = host_.Probe(program_.serverPageOf(address_), [this](const host::ProbeResult& result) {
        probe_ = 0;
        slowServerProbed(result);
    });
}

void ServerRecovery::slowServerProbed(const host::ProbeResult& result) {
    if (state_ != State::Slow) return;
    if (result.status) {
        // Alive: the slow page is its own business. Asked again in a while, in case it hangs.
        retryTimer_ = host_.StartTimer(host::kSlowServerProbeInterval, [this] {
            retryTimer_ = 0;
            probeSlowServer();
        });
        return;
    }
    const std::string address = address_;
    const host::NavigationKind kind = kind_;
    settle();
    program_.giveUp(address, kind);
}

void ServerRecovery::Stalled(const std::string& address) {
    stopAsking();
    state_ = State::Stalled;
    address_ = address;
    showBar(DescribeStalled(address), "", _(kReload));
}

bool ServerRecovery::ReloadRequested() {
    if (state_ == State::AfterFailure) {
        probeNow();
        return true;
    }
    if (state_ == State::AnsweringAgain) {
        reopen();
        return true;
    }
    return false;
}

void ServerRecovery::NetworkChanged() {
    if (probing() && probe_ == 0) probeNow();
}

void ServerRecovery::BarAction() {
    if (probing()) {
        probeNow();
    } else if (state_ == State::Stalled) {
        settle();
        window_.browserView(viewName_).Reload();
    } else if (state_ == State::Slow) {
        settle();
        window_.browserView(viewName_).Stop();
    } else if (state_ == State::AnsweringAgain) {
        reopen();
    } else if (state_ == State::Notice) {
        settle();
    }
}

void ServerRecovery::scheduleNext(std::optional<host::Seconds> retryAfter) {
    host_.CancelTimer(std::exchange(retryTimer_, 0));
    host_.CancelTimer(std::exchange(tickTimer_, 0));
    untilRetry_ = schedule_.next(host_.RandomFraction(), retryAfter);
    retryTimer_ = host_.StartTimer(untilRetry_, [this] {
        retryTimer_ = 0;
        probeNow();
    });
    showBar(sentence_, DescribeRetryIn(untilRetry_), _(kTryNow));
    // The countdown moves on whole seconds from the first one the bar shows.
    const host::Milliseconds firstStep = untilRetry_ % kCountdownStep;
    tickTimer_ = host_.StartTimer(firstStep.count() > 0 ? firstStep : kCountdownStep, [this] { tick(); });
}

void ServerRecovery::tick() {
    tickTimer_ = 0;
    if (retryTimer_ == 0) return;
    const host::Milliseconds step = untilRetry_ % kCountdownStep;
    untilRetry_ -= step.count() > 0 ? step : kCountdownStep;
    if (untilRetry_.count() <= 0) return;
    showBar(sentence_, DescribeRetryIn(untilRetry_), _(kTryNow));
    tickTimer_ = host_.StartTimer(kCountdownStep, [this] { tick(); });
}

void ServerRecovery::probeNow() {
    host_.CancelTimer(std::exchange(retryTimer_, 0));
    host_.CancelTimer(std::exchange(tickTimer_, 0));
    if (probe_ != 0) return;  // one question at a time
    showBar(sentence_, _(kRetryingNow), _(kTryNow));
    probe_ = host_.Probe(asked_, [this](const host::ProbeResult& result) {
        probe_ = 0;
        probed(result);
    });
}

void ServerRecovery::probed(const host::ProbeResult& result) {
    if (!probing()) return;
    if (result.status && !host::IsServerNotReadyStatus(*result.status)) {
        serverBack();
        return;
    }
    if (result.status && state_ == State::AfterFailure)
        sentence_ = DescribeNotReady(address_, *result.status);
    scheduleNext(result.retryAfter);
}

void ServerRecovery::serverBack() {
    if (state_ == State::AfterFailure && kind_ == host::NavigationKind::FormSubmission) {
        // The form is still there behind the cover, filled in. It is never sent again by itself:
        // a server that hung may have received it.
        const std::string sentence = DescribeFormNotSent(address_);
        settle();
        program_.showKeptPage();
        state_ = State::Notice;
        showBar(sentence, "", kDismiss);
        return;
    }
    // Only after a failure is the dialog the one the failure brought up; over a gateway's page
    // the user opened it, and it stays theirs while the page comes back behind it.
    if (state_ == State::AfterFailure && program_.dialogOpen()) {
        if (!program_.dialogUntouched()) {
            // What the user typed is theirs: nothing closes and nothing is stored.
            const std::string back = DescribeAnsweringAgain(address_);
            stopAsking();
            state_ = State::AnsweringAgain;
            // The page can be opened from the bar while the dialog keeps the text.
            showBar(back, "", _(kOpenPage));
            return;
        }
        const std::string address = program_.addressToReopen(address_, kind_);
        settle();
        program_.commitWithoutStoring(address);
        return;
    }
    reopen();
}

// The page the failure or the gateway stood in front of, behind a dialog that stays as it is.
void ServerRecovery::reopen() {
    const std::string address = program_.addressToReopen(address_, kind_);
    settle();
    window_.browserView(viewName_).Navigate(address);
}

void ServerRecovery::stopAsking() {
    host_.CancelTimer(std::exchange(retryTimer_, 0));
    host_.CancelTimer(std::exchange(tickTimer_, 0));
    host_.CancelProbe(std::exchange(probe_, 0));
}

void ServerRecovery::settle() {
    stopAsking();
    state_ = State::Idle;
    hideBar();
}

// The bar belongs to the main window; one that was closed is not brought back for it.
void ServerRecovery::showBar(const std::string& message, const std::string& next, const std::string& action) {
    if (!window_.isLoaded()) return;
    window_.messageBar(barName_).Show({.message = message, .next = next, .action = action});
}

void ServerRecovery::hideBar() { window_.messageBar(barName_).Hide(); }

}  // namespace app
