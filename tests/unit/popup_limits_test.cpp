/*
 * Tests PopupGate, which answers each pop-up request of a page with a verdict and a tell flag. A
 * case is a list of Steps fed in order to one gate, each optionally preceded by UserInput, and the
 * gate keeps its state between asks, so order matters. The limits come from the header:
 * kMostPopupsPerGesture per gesture, kMostPopupsOpen overall, and kGestureSpan, after which a
 * pause starts a new gesture. The helper burst builds a run of asks at one moment, and operator+
 * chains runs into longer cases.
 */
#include "host/popup_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::kGestureSpan;
using host::kMostPopupsOpen;
using host::kMostPopupsPerGesture;
using host::PopupGate;
using host::PopupVerdict;
using std::chrono::milliseconds;

// One step of a page asking for pop-ups: the user's input before it (if any), the time, how many
// pop-ups are open, and what the gate must answer.
struct Step {
    // Whether UserInput is called just before this ask.
    bool input;
    // The time passed to Ask.
    milliseconds at;
    // How many pop-ups the page has open when it asks.
    int open;
    PopupVerdict verdict;
    // Whether this answer is the one to tell the user about. In the rows it is true only on the
    // first refusal after an allowed ask or after new input.
    bool tell;
};

struct GateCase {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

// Builds count asks at one moment. Take a per-gesture limit of 5 and burst(7, t, 0, true). Asks 0
// to 4 open with 0 to 4 pop-ups already open. Ask 5 is refused with tell set, and ask 6 is refused
// without it, with the open count staying at 5.
std::vector<Step> burst(int count, milliseconds at, int openBefore, bool inputFirst) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        const bool opens = i < kMostPopupsPerGesture;
        // The open count grows with each allowed ask and then stays at openBefore plus the limit.
        // Tell is set exactly on the first refused ask.
        steps.push_back(Step{inputFirst && i == 0, at, openBefore + std::min(i, kMostPopupsPerGesture),
                             opens ? PopupVerdict::Open : PopupVerdict::TooManyForOneGesture,
                             i == kMostPopupsPerGesture});
    }
    return steps;
}

// Takes the left vector by value and appends the right one, so results of burst can be joined with
// +.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PopupGateTest : public testing::TestWithParam<GateCase> {};

TEST_P(PopupGateTest, AnswersEachAsk) {
    // A fresh gate for each case, so no case inherits another's counts.
    PopupGate gate;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        // Input comes before the ask it belongs to, and starts a new gesture.
        if (step.input) gate.UserInput();
        const auto decision = gate.Ask(step.at, step.open);
        // The index streamed with each expectation names the failing ask.
        EXPECT_EQ(decision.verdict, step.verdict) << "ask " << index;
        EXPECT_EQ(decision.tell, step.tell) << "ask " << index;
        ++index;
    }
}

// The moment of the first ask in every case; later asks are offsets from it.
const milliseconds kClick{10'000};

// A new click only 100 ms later resets the per-gesture count, while the open count carries on from
// 5. A pause of one millisecond beyond kGestureSpan does the same without input. Reaching
// kMostPopupsOpen refuses with TooManyOpen whatever the gesture, tells again after new input, and
// allows an ask again once the open count drops by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupGateTest,
    testing::Values(
        GateCase{"one_popup", {{true, kClick, 0, PopupVerdict::Open, false}}},
        GateCase{"five_hundred_from_one_click_open_five_and_tell_once", burst(500, kClick, 0, true)},
        // Asked over a short time, as a page's script does when a click starts it.
        GateCase{"a_burst_spread_within_the_span_is_one_gesture",
                 {{true, kClick, 0, PopupVerdict::Open, false},
                  {false, kClick + milliseconds(300), 1, PopupVerdict::Open, false},
                  {false, kClick + milliseconds(600), 2, PopupVerdict::Open, false},
                  {false, kClick + milliseconds(900), 3, PopupVerdict::Open, false},
                  {false, kClick + milliseconds(1200), 4, PopupVerdict::Open, false},
                  {false, kClick + milliseconds(1500), 5, PopupVerdict::TooManyForOneGesture, true},
                  {false, kClick + milliseconds(1800), 5, PopupVerdict::TooManyForOneGesture, false}}},
        GateCase{"a_new_click_is_a_new_gesture",
                 burst(7, kClick, 0, true) + burst(7, kClick + milliseconds(100), 5, true)},
        GateCase{"a_pause_longer_than_the_span_is_a_new_gesture_without_input",
                 burst(6, kClick, 0, false) + burst(6, kClick + kGestureSpan + milliseconds(1), 5, false)},
        GateCase{"no_more_than_the_most_open_in_all",
                 {{true, kClick, kMostPopupsOpen - 1, PopupVerdict::Open, false},
                  {false, kClick, kMostPopupsOpen, PopupVerdict::TooManyOpen, true},
                  {false, kClick, kMostPopupsOpen, PopupVerdict::TooManyOpen, false},
                  {true, kClick + milliseconds(50), kMostPopupsOpen, PopupVerdict::TooManyOpen, true},
                  // one closed: room for one again
                  {true, kClick + milliseconds(90), kMostPopupsOpen - 1, PopupVerdict::Open, false}}}),
    [](const testing::TestParamInfo<GateCase>& info) { return info.param.name; });

}  // namespace
