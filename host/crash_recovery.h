#pragma once

#include <chrono>
#include <optional>

#include "host/native.h"

namespace host {

// What a view does after the web process that showed its page ended unexpectedly.
enum class CrashResponse {
    // Load the page afresh by itself.
    ReloadByItself,
    // The process ended a second time within kCrashWindow: reloading by itself could go on for
    // ever, so the user is offered a reload button instead.
    OfferReloadAfterRepeat,
    // The page took more memory than it may: it would only take it again. Never reloaded by itself.
    OfferReloadForMemory,
};

// One view's recovery from the ends of its web process.
class CrashRecovery {
public:
    static constexpr std::chrono::seconds kCrashWindow{30};
    using Clock = std::chrono::steady_clock;

    CrashResponse processEnded(PageLoss loss, Clock::time_point now);

private:
    std::optional<Clock::time_point> lastEnd_;
};

}  // namespace host
