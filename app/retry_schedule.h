#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "host/navigation.h"

namespace app {

// When to ask a server that did not answer again: soon at first, since most outages are a
// restart, then at a steady pace whose jitter keeps a room full of desktops from asking in step.
struct RetryPolicy {
    std::vector<host::Milliseconds> firstDelays{std::chrono::seconds(1), std::chrono::seconds(2),
                                                std::chrono::seconds(4), std::chrono::seconds(8)};
    host::Milliseconds steadyDelay = std::chrono::seconds(10);
    double jitter = 0.2;  // the steady delay varies by this fraction either way
    // A server's own Retry-After is honoured up to this long.
    host::Milliseconds longestRetryAfter = std::chrono::minutes(5);
};

class RetrySchedule {
public:
    explicit RetrySchedule(RetryPolicy policy = {}) : policy_(std::move(policy)) {}

    // The delay before the next try. fraction is uniform in [0, 1) and places the steady delay
    // within its jitter; retryAfter is what the server asked for, if anything.
    host::Milliseconds next(double fraction, std::optional<host::Seconds> retryAfter = std::nullopt);
    // Back to the first delay.
    void reset() { step_ = 0; }

private:
    RetryPolicy policy_;
    std::size_t step_ = 0;
};

}  // namespace app
