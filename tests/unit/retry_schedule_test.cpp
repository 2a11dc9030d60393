/*
 * Tests RetrySchedule, which gives the delay before each retry from a jitter fraction and an
 * optional Retry-After from the server. The schedule is stateful: each call of next advances it,
 * so each row lists calls made in order on a fresh schedule. The rows show delays doubling 1, 2, 4
 * and 8 seconds without jitter, then a steady 10 seconds spread by the fraction. A Retry-After
 * lengthens a delay up to a cap of five minutes. reset returns the schedule to its first delay.
 */
#include "app/retry_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

using app::RetrySchedule;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// One call of next(): the jitter fraction, what the server asked for, and the delay it gives.
struct Step {
    // The jitter input. Rows also pass values outside 0 to 1.
    double fraction;
    // What the server asked for, or nothing.
    std::optional<seconds> retryAfter;
    // The exact delay expected, in milliseconds, so even a fraction of a second shows up.
    milliseconds delay;
};

struct ScheduleCase {
    const char* name;
    std::vector<Step> steps;  // from a fresh schedule, in order
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

class RetryScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(RetryScheduleTest, GivesTheDelaysInOrder) {
    // A fresh schedule per case, because the steps depend on how many calls came before.
    RetrySchedule schedule;
    int call = 0;
    for (const Step& step : GetParam().steps) {
        // Compares durations of different units exactly. milliseconds and seconds convert without
        // loss, so seconds(1) equals 1000 ms.
        EXPECT_EQ(schedule.next(step.fraction, step.retryAfter), step.delay) << "call " << call;
        ++call;
    }
}

// A short name for std::nullopt in the table, where each row lists many steps.
constexpr std::nullopt_t none = std::nullopt;  // NOLINT(readability-identifier-naming): short for the table

// The steady delay is 10 s × (0.8 + 0.4 × fraction): 0 gives 8 s, 0.25 gives 9 s, 0.75 gives 11 s,
// and 1.0 gives 12 s. 0.9999 gives 11999.6 ms, which is expected as 11999, so the fraction of a
// millisecond is dropped. Fractions of -3 and 7 stay at 8 s and 12 s. Retry-After takes the larger
// of the two delays: 30 s on the first call wins, and the next call still gives the 2 s step. On
// the steady part, 5 s loses to the jittered 8 s. seconds::max() still ends at five minutes.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryScheduleTest,
    testing::Values(
        // Jitter never touches the quick first tries.
        ScheduleCase{"first_delays_ignore_jitter",
                     {{0.0, none, seconds(1)},
                      {0.99, none, seconds(2)},
                      {0.0, none, seconds(4)},
                      {0.99, none, seconds(8)},
                      {0.5, none, seconds(10)},
                      {0.5, none, seconds(10)}}},
        ScheduleCase{"steady_delay_spans_minus_to_plus_a_fifth",
                     {{0.5, none, seconds(1)},
                      {0.5, none, seconds(2)},
                      {0.5, none, seconds(4)},
                      {0.5, none, seconds(8)},
                      {0.0, none, seconds(8)},
                      {0.25, none, seconds(9)},
                      {0.75, none, seconds(11)},
                      {1.0, none, seconds(12)},
                      {0.9999, none, milliseconds(11999)}}},
        ScheduleCase{"fractions_outside_zero_to_one_stay_within_the_jitter",
                     {{0, none, seconds(1)},
                      {0, none, seconds(2)},
                      {0, none, seconds(4)},
                      {0, none, seconds(8)},
                      {-3.0, none, seconds(8)},
                      {7.0, none, seconds(12)}}},
        // Retry-After lengthens a delay, never shortens it, and the schedule goes on where it was.
        ScheduleCase{
            "retry_after_longer_than_the_delay",
            {{0.5, seconds(30), seconds(30)}, {0.5, none, seconds(2)}, {0.5, seconds(3), seconds(4)}}},
        ScheduleCase{"retry_after_shorter_than_the_steady_delay",
                     {{0.5, none, seconds(1)},
                      {0.5, none, seconds(2)},
                      {0.5, none, seconds(4)},
                      {0.5, none, seconds(8)},
                      {0.0, seconds(5), seconds(8)},
                      {1.0, seconds(0), seconds(12)}}},
        ScheduleCase{"retry_after_capped_at_five_minutes",
                     {{0.5, seconds(300), minutes(5)},
                      {0.5, seconds(301), minutes(5)},
                      {0.5, seconds(86400), minutes(5)}}},
        // Seconds that would overflow when counted in milliseconds.
        ScheduleCase{"retry_after_beyond_what_milliseconds_can_count",
                     {{0.5, seconds::max(), minutes(5)},
                      {0.5, seconds(seconds::max().count() / 1000 + 1), minutes(5)}}}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

// reset must return to the doubling start, not just to the steady delay.
TEST(RetryScheduleReset, StartsAgainFromTheFirstDelay) {
    RetrySchedule schedule;
    // Six calls pass through all four doubling steps into the steady part, so a reset that only
    // partly restarted would show.
    for (int i = 0; i < 6; ++i) schedule.next(0.5);
    schedule.reset();
    // The first two delays after reset match a fresh schedule's.
    EXPECT_EQ(schedule.next(0.5), seconds(1));
    EXPECT_EQ(schedule.next(0.5), seconds(2));
}
