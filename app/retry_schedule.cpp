#include "app/retry_schedule.h"

#include <algorithm>

namespace app {

host::Milliseconds RetrySchedule::next(double fraction, std::optional<host::Seconds> retryAfter) {
    host::Milliseconds delay;
    if (step_ < policy_.firstDelays.size()) {
        delay = policy_.firstDelays[step_++];
    } else {
        fraction = std::clamp(fraction, 0.0, 1.0);
        const double factor = 1.0 - policy_.jitter + 2.0 * policy_.jitter * fraction;
        delay = host::Milliseconds(
            static_cast<long long>(static_cast<double>(policy_.steadyDelay.count()) * factor));
    }
    // A server that says when to come back is not asked sooner, within reason.
    // Compared in seconds first: a huge number of seconds overflows when counted in milliseconds.
    if (retryAfter) {
        const auto longest = std::chrono::duration_cast<host::Seconds>(policy_.longestRetryAfter);
        const host::Milliseconds asked =
            *retryAfter >= longest ? policy_.longestRetryAfter : host::Milliseconds(*retryAfter);
        delay = std::max(delay, asked);
    }
    return delay;
}

}  // namespace app
