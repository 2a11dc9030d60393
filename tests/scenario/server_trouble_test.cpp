/*
 * Checks how the program handles a server that refuses, answers with a gateway status, never
 * answers or stops sending. On failure it covers the view, shows the address dialog and probes on
 * a schedule of 1, 3, 7 and 15 s, then every 8 to 12 s. Meanwhile the message bar names the
 * failure and counts down. When the server answers, the view goes back to the failed page, to the
 * stored address, or for a form submission uncovers the unsent form, all without touching the
 * file. ServerTrouble builds on ScriptedNetworkTest: everyRequest sets the answer for all
 * requests, failOnPage drives a failure from a loaded page, and probeTimes reads the virtual clock
 * from the trace. Parameter tables vary probe pace, where the page returns, gateway statuses,
 * keyboard location and the triggers that probe at once.
 */
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/program_fixture.h"

using host::FailureReason;
using host::MessageBarContent;
using host::NavigationKind;
using host::headless::Answer;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using testsupport::ProgramTest;

namespace host {
// Readable failures for bar contents.
void PrintTo(const MessageBarContent& c, std::ostream* os) {
    *os << '{' << c.message << " | " << c.next << " | " << c.action << '}';
}
}  // namespace host

namespace {

// The stored address, used both as the expected view address and as the address probed after a
// failure of the start page.
constexpr const char* kStored = "http://srv:8080/start";
constexpr const char* kStoredBytes = "http://srv:8080/start\r\n";

// Equal inodes show the file was not swapped for a new one. Equal modification seconds and
// nanoseconds show it was not rewritten in place. An empty stamp fails the check at once.
void expectSameFile(const std::optional<testsupport::FileStamp>& before,
                    const std::optional<testsupport::FileStamp>& after) {
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->inode, before->inode) << "the file must not be replaced";
    EXPECT_EQ(after->modified.tv_sec, before->modified.tv_sec);
    EXPECT_EQ(after->modified.tv_nsec, before->modified.tv_nsec);
}

}  // namespace

class ServerTrouble : public testsupport::ScriptedNetworkTest {
protected:
    // The stored server's start page loads; then the server goes down and the page itself
    // navigates to `page`, which fails and brings up the dialog.
    void failOnPage(const std::string& page, NavigationKind kind = NavigationKind::Other) {
        writeFile(kStoredBytes);
        start();
        ASSERT_EQ(viewAddress(), kStored);
        // Requests fail only after the start page has loaded, so the failure comes from the page's
        // own navigation and not from start-up.
        everyRequest(Answer::fail(FailureReason::ConnectionRefused));
        host().pageNavigates("Form1", "WebBrowser1", page, kind);
        host().runUntilIdle();
        expectRunning();
        ASSERT_NE(window("Dialog"), nullptr) << traceText();
        ASSERT_TRUE(viewCovered()) << traceText();
    }

    // Returns an empty optional while Form1's MessageBar is not showing, which the tests compare
    // with std::nullopt.
    std::optional<MessageBarContent> bar() const { return window("Form1")->bar("MessageBar"); }

    // The virtual time of every probe in the trace, in milliseconds.
    std::vector<long long> probeTimes() const {
        std::vector<long long> times;
        long long now = 0;
        for (const auto& line : host_->trace()) {
            if (line.rfind("time ", 0) == 0) now = std::stoll(line.substr(5));
            if (line.rfind("probe ", 0) == 0) times.push_back(now);
        }
        return times;
    }
};

// --- the pace of probing -----------------------------------------------------------------------

struct PaceCase {
    const char* name;
    std::optional<double> fraction;  // every jitter draw; nothing: the host's own random source
    // Exact gap expected between probes after the fourth. Empty when the draw comes from the
    // host's own random source.
    std::optional<milliseconds> steadyGap;
    // Exact number of probes expected in the first minute. Empty for the host-random row, which is
    // checked against a range instead.
    std::optional<std::size_t> probesInAMinute;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class ProbePace : public ServerTrouble, public testing::WithParamInterface<PaceCase> {};

TEST_P(ProbePace, AsksAfterOneTwoFourAndEightSecondsThenEveryTenWithJitter) {
    const PaceCase& row = GetParam();
    // The same fraction for every draw makes every later gap the same, so an exact gap and count
    // can be expected.
    if (row.fraction) host().setRandomFractions([f = *row.fraction] { return f; });
    writeFile(kStoredBytes);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    start();
    ASSERT_NE(window("Dialog"), nullptr);
    host().advanceTime(minutes(1));
    expectRunning();

    const std::vector<long long> times = probeTimes();
    ASSERT_GE(times.size(), 5u) << traceText();
    // Probes at 1, 3, 7 and 15 s are waits of 1, 2, 4 and 8 s after the failure at time 0.
    EXPECT_EQ(std::vector<long long>(times.begin(), times.begin() + 4),
              (std::vector<long long>{1000, 3000, 7000, 15000}));
    for (std::size_t i = 4; i < times.size(); ++i) {
        const long long gap = times[i] - times[i - 1];
        // Each later gap lies within ten seconds, give or take two.
        EXPECT_GE(gap, 8000) << "probe " << i;
        EXPECT_LE(gap, 12000) << "probe " << i;
        if (row.steadyGap) {
            EXPECT_EQ(gap, row.steadyGap->count()) << "probe " << i;
        }
    }
    if (row.probesInAMinute) {
        EXPECT_EQ(times.size(), *row.probesInAMinute);
    } else {
        // Four quick tries by 15 s, then three to five more in the remaining 45 s.
        EXPECT_GE(times.size(), 7u);
        EXPECT_LE(times.size(), 9u);
    }
    for (const auto& address : host().probes()) EXPECT_EQ(address, kStored);
    EXPECT_EQ(navigations(), std::vector<std::string>{kStored}) << "the view is never used to ask";
}

// The expected gaps fit 8000 + 4000 × fraction ms, rounded down: 0.0 gives 8000, 0.5 gives 10000,
// and 0.9999 gives 3999.6 more, so 11999. In 60 s that allows 15000 plus 5, 4 or 3 further gaps,
// that is 9, 8 or 7 probes. For the longest row, a fourth gap would land at 62996 ms.
INSTANTIATE_TEST_SUITE_P(Table, ProbePace,
                         testing::Values(PaceCase{"shortest_jitter", 0.0, seconds(8), 9},
                                         PaceCase{"middle", 0.5, seconds(10), 8},
                                         PaceCase{"longest_jitter", 0.9999, milliseconds(11999), 7},
                                         PaceCase{"host_random", std::nullopt, std::nullopt, std::nullopt}),
                         [](const testing::TestParamInfo<PaceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ServerTrouble, TheBarSaysWhatFailedAndCountsDownToTheNextTry) {
    // By the same rule, 8000 + 4000 × 0.3 = 9200 ms.
    host().setRandomFractions([] { return 0.3; });  // a steady delay of 9.2 s
    writeFile(kStoredBytes);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    start();
    const std::string failed = "Cannot reach http://srv:8080/start: the server refused the connection.";
    // Right after start the first failure has happened, and the first probe is 1 s away.
    EXPECT_EQ(bar(), (MessageBarContent{failed, "Trying again in 1 s.", "Try Now"}));
    host().advanceTime(milliseconds(15000));  // the fourth try has just failed
    // The fourth probe failed at 15000 ms. The next wait of 9.2 s is shown as 10 s, 200 ms later
    // as 9 s, and after 3 s more as 6 s, so the countdown rounds up.
    EXPECT_EQ(bar(), (MessageBarContent{failed, "Trying again in 10 s.", "Try Now"}));
    host().advanceTime(milliseconds(200));
    EXPECT_EQ(bar(), (MessageBarContent{failed, "Trying again in 9 s.", "Try Now"}));
    host().advanceTime(milliseconds(3000));
    EXPECT_EQ(bar(), (MessageBarContent{failed, "Trying again in 6 s.", "Try Now"}));
    expectRunning();
}

// --- the server comes back ---------------------------------------------------------------------

struct ServerBackCase {
    const char* name;
    const char* failedPage;
    NavigationKind kind;
    const char* reopened;
};

void PrintTo(const ServerBackCase& c, std::ostream* os) { *os << c.name; }

// Whether the dialog stays open or is closed with its close box before the server answers. Each
// ServerBack row is tried both ways.
enum class DialogThen { LeftOpen, ClosedWithCloseBox };

void PrintTo(DialogThen d, std::ostream* os) {
    *os << (d == DialogThen::LeftOpen ? "dialog open" : "dialog closed");
}

class ServerBack : public ServerTrouble,
                   public testing::WithParamInterface<std::tuple<ServerBackCase, DialogThen>> {};

TEST_P(ServerBack, ReopensWhereItFailedOrTheStoredAddressWithoutTouchingTheFile) {
    const auto& [row, dialog] = GetParam();
    failOnPage(row.failedPage, row.kind);
    // The stamp is taken after the failure and before recovery, so only recovery is checked for
    // file changes.
    const auto before = testsupport::stampOf(filePath());
    if (dialog == DialogThen::ClosedWithCloseBox) {
        host().closeBox("Dialog");
        host().runUntilIdle();
        ASSERT_EQ(window("Dialog"), nullptr);
    }
    everyRequest(Answer::respond());
    host().clearTrace();
    host().advanceTime(seconds(1));
    expectRunning();

    // A form's target is not asked for again, not even without its form: the server's page is.
    EXPECT_EQ(host().probes(), std::vector<std::string>{row.reopened != nullptr ? row.failedPage : kStored});
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_FALSE(viewCovered()) << traceText();
    if (row.reopened != nullptr) {
        EXPECT_EQ(navigations(), std::vector<std::string>{row.reopened}) << traceText();
        EXPECT_EQ(viewAddress(), row.reopened);
        EXPECT_EQ(bar(), std::nullopt);
        // The page shown before the failure stays in the history (Back brings it back) and no
        // blank page was ever committed.
        const auto history = window("Form1")->history("WebBrowser1");
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.front(), kStored);
        EXPECT_EQ(history.back(), row.reopened);
        EXPECT_EQ(std::count(history.begin(), history.end(), "about:blank"), 0);
    } else {
        // The form is shown again as it was behind the cover, filled in and not sent again.
        EXPECT_EQ(navigations(), std::vector<std::string>{}) << traceText();
        // History still holds only the start page: the form's target was never committed.
        EXPECT_EQ(window("Form1")->history("WebBrowser1"), std::vector<std::string>{kStored});
        ASSERT_TRUE(bar().has_value());
        EXPECT_EQ(bar()->message,
                  "The server of " + std::string(row.failedPage) +
                      " answers again, but your form was not sent: check it and send it again.");
    }
    EXPECT_EQ(fileBytes(), kStoredBytes);
    expectSameFile(before, testsupport::stampOf(filePath()));

    host().advanceTime(minutes(2));
    EXPECT_EQ(host().probes().size(), 1u) << "nothing is asked once the server is back";
}

// Four cases times two dialog states make eight tests, named for example
// "form_submission_dialog_closed".
INSTANTIATE_TEST_SUITE_P(
    Table, ServerBack,
    testing::Combine(testing::Values(ServerBackCase{"page_on_the_stored_server", "http://srv:8080/orders/7",
                                                    NavigationKind::Other, "http://srv:8080/orders/7"},
                                     ServerBackCase{"form_submission", "http://srv:8080/orders/7/save",
                                                    NavigationKind::FormSubmission, nullptr},
                                     ServerBackCase{"another_server", "http://other:8080/orders/7",
                                                    NavigationKind::Other, kStored},
                                     ServerBackCase{"same_host_another_port", "http://srv:9090/orders/7",
                                                    NavigationKind::Other, kStored}),
                     testing::Values(DialogThen::LeftOpen, DialogThen::ClosedWithCloseBox)),
    [](const testing::TestParamInfo<std::tuple<ServerBackCase, DialogThen>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == DialogThen::LeftOpen ? "_dialog_open" : "_dialog_closed");
    });

TEST_F(ServerTrouble, ANewOutageStartsAgainWithTheQuickTries) {
    host().setRandomFractions([] { return 0.5; });  // steady tries 10 s apart
    failOnPage("http://srv:8080/orders/7");
    host().advanceTime(seconds(15));
    // The first outage follows the quick schedule. With fraction 0.5 the next probe falls 10 s
    // after 15 s.
    ASSERT_EQ(probeTimes(), (std::vector<long long>{1000, 3000, 7000, 15000}));
    everyRequest(Answer::respond());
    host().advanceTime(seconds(10));  // asked, and back, at 25 s
    ASSERT_EQ(viewAddress(), "http://srv:8080/orders/7");

    everyRequest(Answer::fail(FailureReason::ConnectionLost));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/8");
    host().advanceTime(seconds(3));
    expectRunning();
    // After recovery at 25 s the new failure is probed at 26 and 28 s, that is 1 and 3 s later, so
    // the quick tries start over instead of waiting 10 s.
    EXPECT_EQ(probeTimes(), (std::vector<long long>{1000, 3000, 7000, 15000, 25000, 26000, 28000}));
}

TEST_F(ServerTrouble, WhatTheUserTypedStaysAndOnlyTheBarSaysTheServerIsBack) {
    failOnPage("http://srv:8080/orders/7");
    const auto before = testsupport::stampOf(filePath());
    // The user's typing marks the dialog as theirs, so recovery must not close it.
    host().typeText("Dialog", "Text1", "http://elsewhere");
    host().runUntilIdle();
    everyRequest(Answer::respond());
    host().clearTrace();
    host().advanceTime(seconds(1));
    expectRunning();

    ASSERT_EQ(host().probes().size(), 1u);
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Dialog")->shown());
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://elsewhere");
    EXPECT_TRUE(navigations().empty()) << traceText();
    EXPECT_TRUE(viewCovered()) << traceText();
    EXPECT_EQ(bar(),
              (MessageBarContent{"The server of http://srv:8080/orders/7 answers again.", "", "Open Page"}));
    EXPECT_EQ(fileBytes(), kStoredBytes);
    expectSameFile(before, testsupport::stampOf(filePath()));

    host().advanceTime(minutes(5));
    expectRunning();
    EXPECT_EQ(host().probes().size(), 1u) << "asking stops once the server answers";
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://elsewhere");

    // The bar opens the page behind the dialog, which keeps what was typed.
    host().clickBarAction("Form1", "MessageBar");
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(viewAddress(), "http://srv:8080/orders/7");
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://elsewhere");
    EXPECT_FALSE(bar().has_value());
    EXPECT_EQ(fileBytes(), kStoredBytes);
}

// --- a gateway answers for a server that is not there yet --------------------------------------

struct NotReadyCase {
    // HTTP status the gateway answers with.
    int status;
    // Retry-After the gateway sends, if any.
    std::optional<seconds> retryAfter;
    // When the first probe is expected.
    milliseconds firstProbe;
    // Status wording the bar must show.
    const char* said;
};

void PrintTo(const NotReadyCase& c, std::ostream* os) { *os << c.said; }

class NotReady : public ServerTrouble, public testing::WithParamInterface<NotReadyCase> {};

TEST_P(NotReady, ShowsTheGatewaysPageNoDialogAndLoadsAgainOnceTheServerIsThere) {
    const NotReadyCase& row = GetParam();
    writeFile(kStoredBytes);
    // Every request, the start page included, gets the gateway status. The page itself is shown,
    // with no failure.
    everyRequest(Answer::respond(row.status, row.retryAfter));
    start();
    expectRunning();
    EXPECT_EQ(viewAddress(), kStored) << "the gateway's page stays";
    const std::string notReady =
        std::string(kStored) + " is not ready yet: the server answered " + row.said + ".";
    ASSERT_TRUE(bar().has_value()) << traceText();
    EXPECT_EQ(bar()->message, notReady);
    EXPECT_EQ(bar()->action, "Try Now");

    everyRequest(Answer::respond());
    // One millisecond before firstProbe nothing has been asked. The very next millisecond asks
    // once and reloads the view.
    host().advanceTime(row.firstProbe - milliseconds(1));
    EXPECT_TRUE(host().probes().empty()) << "not asked before the server said";
    EXPECT_EQ(bar()->message, notReady);
    host().clearTrace();
    host().advanceTime(milliseconds(1));
    expectRunning();
    EXPECT_EQ(host().probes(), std::vector<std::string>{kStored});
    EXPECT_EQ(navigations(), std::vector<std::string>{kStored});
    EXPECT_TRUE(traced("event finished Form1.WebBrowser1 " + std::string(kStored))) << traceText();
    EXPECT_EQ(bar(), std::nullopt);

    // A gateway answer never brings up the dialog.
    EXPECT_EQ(linesStartingWith("show Dialog").size(), 0u);
    EXPECT_EQ(window("Dialog"), nullptr);
    host().advanceTime(minutes(10));
    EXPECT_EQ(host().probes().size(), 1u);
}

// 503 with Retry-After 30 is probed at 30 s. 502 without it uses the usual 1 s. 504 asking for
// 3600 s is probed at five minutes, not after an hour.
INSTANTIATE_TEST_SUITE_P(Table, NotReady,
                         testing::Values(NotReadyCase{503, seconds(30), seconds(30),
                                                      "503 Service Unavailable"},
                                         NotReadyCase{502, std::nullopt, seconds(1), "502 Bad Gateway"},
                                         NotReadyCase{504, seconds(3600), minutes(5), "504 Gateway Timeout"}),
                         [](const testing::TestParamInfo<NotReadyCase>& info) {
                             return "status_" + std::to_string(info.param.status);
                         });

// The user opened the dialog to change the address: the page comes back behind it, and the
// dialog stays theirs.
TEST_F(ServerTrouble, ADialogOpenedByTheUserOverTheGatewaysPageStaysWhenTheServerComesBack) {
    writeFile(kStoredBytes);
    // A 503 without Retry-After is first probed after 1 s, like the 502 row.
    everyRequest(Answer::respond(503));
    start();
    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr);
    everyRequest(Answer::respond());
    host().clearTrace();
    host().advanceTime(seconds(1));
    expectRunning();
    EXPECT_EQ(host().probes().size(), 1u);
    EXPECT_EQ(navigations(), std::vector<std::string>{kStored}) << traceText();
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    EXPECT_TRUE(window("Dialog")->shown());
    // The dialog still holds the stored address it was opened with, and only the page behind it
    // reloads.
    EXPECT_EQ(window("Dialog")->text("Text1"), kStored);
    EXPECT_EQ(bar(), std::nullopt);
    EXPECT_EQ(fileBytes(), kStoredBytes);
}

TEST_F(ServerTrouble, AGatewayAnsweringTheProbeKeepsTheDialogAndIsAskedAgainWhenItSays) {
    failOnPage("http://srv:8080/orders/7");
    // The probe itself meets a gateway, so the failure is not over: the dialog stays and the bar
    // switches to the gateway's wording and its 45 s.
    everyRequest(Answer::respond(503, seconds(45)));
    host().advanceTime(seconds(1));
    expectRunning();
    ASSERT_EQ(host().probes().size(), 1u);
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Dialog")->shown());
    EXPECT_TRUE(viewCovered()) << traceText();
    EXPECT_EQ(bar(),
              (MessageBarContent{
                  "http://srv:8080/orders/7 is not ready yet: the server answered 503 Service Unavailable.",
                  "Trying again in 45 s.", "Try Now"}));

    // One millisecond before 45 s only the first probe has been made.
    host().advanceTime(seconds(45) - milliseconds(1));
    EXPECT_EQ(host().probes().size(), 1u);
    everyRequest(Answer::respond());
    host().advanceTime(milliseconds(1));
    expectRunning();
    EXPECT_EQ(host().probes().size(), 2u);
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(viewAddress(), "http://srv:8080/orders/7");
}

TEST_F(ServerTrouble, OtherErrorStatusesArePagesLikeAnyOther) {
    writeFile(kStoredBytes);
    start();
    // 404 and 500 pages are shown as they are: no bar, no probe and no dialog even after a minute.
    for (int status : {404, 500}) {
        everyRequest(Answer::respond(status));
        host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/7");
        host().advanceTime(minutes(1));
        expectRunning();
        EXPECT_EQ(viewAddress(), "http://srv:8080/orders/7");
        EXPECT_EQ(bar(), std::nullopt) << status;
        EXPECT_TRUE(host().probes().empty()) << status;
        EXPECT_EQ(window("Dialog"), nullptr) << status;
    }
}

// --- the keyboard is in another program --------------------------------------------------------

struct KeyboardCase {
    const char* name;
    // Whether another program holds the keyboard when the failure happens.
    bool elsewhere;
    // A desktop that gives every window shown the keyboard (Wayland).
    bool everyShownWindowTakesTheKeyboard;
    // How the dialog appears at the failure; null: it does not appear yet.
    const char* shown;
    // Whether Text1 has the keyboard right after the failure.
    bool text1FocusedAtOnce;
    // Where the user comes back to: the dialog on screen, or the main window asking for them.
    const char* comesTo;
};

void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }

class FailureAndKeyboard : public ServerTrouble, public testing::WithParamInterface<KeyboardCase> {};

TEST_P(FailureAndKeyboard, TheDialogTakesTheKeyboardOnlyFromThisProgram) {
    const KeyboardCase& row = GetParam();
    // Set before start, so the desktop behaves the same way throughout.
    host().setEveryShownWindowTakesTheKeyboard(row.everyShownWindowTakesTheKeyboard);
    writeFile(kStoredBytes);
    start();
    const auto before = testsupport::stampOf(filePath());
    // Set after start, so only the later page failure meets the absent keyboard.
    host().setKeyboardInOtherProgram(row.elsewhere);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/7");
    host().runUntilIdle();
    // Failures go on while the user is away; none of them shows the dialog a second way.
    host().advanceTime(seconds(30));
    expectRunning();

    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_EQ(window("Dialog")->shown(), row.shown != nullptr);
    // linesStartingWith returns what follows the prefix, so each row's shown value is the rest of
    // the single show line, and no row may show a second time.
    EXPECT_EQ(linesStartingWith("show Dialog "),
              row.shown != nullptr ? std::vector<std::string>{row.shown} : std::vector<std::string>{});
    EXPECT_EQ(window("Dialog")->focusedControl() == "Text1", row.text1FocusedAtOnce);
    EXPECT_EQ(window("Form1")->wantsAttention(), row.elsewhere);
    EXPECT_EQ(traced("attention Form1"), row.elsewhere);
    ASSERT_TRUE(bar().has_value()) << "the bar tells what failed while the user is away";

    // Coming to the program brings the dialog with the keyboard in the text box.
    host().activate(row.comesTo);
    host().runUntilIdle();
    expectRunning();
    EXPECT_TRUE(window("Dialog")->shown());
    EXPECT_EQ(window("Dialog")->focusedControl(), "Text1");
    EXPECT_EQ(window("Dialog")->text("Text1"), kStored);
    if (row.shown == nullptr) {
        EXPECT_EQ(linesStartingWith("show Dialog "), std::vector<std::string>{"modeless"});
    }
    expectSameFile(before, testsupport::stampOf(filePath()));
}

// With the keyboard here, the dialog shows modeless with Text1 focused. With it elsewhere, the
// dialog shows with leave-focus and Form1 asks for attention. If every shown window would also
// take the keyboard, the dialog is not shown until the user activates Form1.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureAndKeyboard,
    testing::Values(
        KeyboardCase{"keyboard_here", false, false, "modeless", true, "Dialog"},
        KeyboardCase{"keyboard_here_on_wayland", false, true, "modeless", true, "Dialog"},
        KeyboardCase{"keyboard_in_another_program", true, false, "modeless leave-focus", false, "Dialog"},
        KeyboardCase{"keyboard_in_another_program_on_wayland", true, true, nullptr, false, "Form1"}),
    [](const testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

// On a desktop that gives every new window the keyboard, the dialog that waits for the user
// is not needed once the server answers again before they come back: it never appears.
TEST_F(ServerTrouble, TheDialogWaitingForTheUserIsDroppedWhenTheServerComesBack) {
    host().setEveryShownWindowTakesTheKeyboard(true);
    writeFile(kStoredBytes);
    start();
    const auto before = testsupport::stampOf(filePath());
    host().setKeyboardInOtherProgram(true);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/7");
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr);
    // The dialog exists but is held back until the user comes back.
    ASSERT_FALSE(window("Dialog")->shown());

    everyRequest(Answer::respond());
    host().advanceTime(seconds(2));
    expectRunning();
    EXPECT_EQ(viewAddress(), "http://srv:8080/orders/7");
    // The waiting dialog is removed once the page reopens at 2 s, so activating Form1 later shows
    // nothing.
    EXPECT_EQ(window("Dialog"), nullptr);

    host().activate("Form1");
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(linesStartingWith("show Dialog "), std::vector<std::string>{});
    expectSameFile(before, testsupport::stampOf(filePath()));
}

// --- servers that accept and then keep quiet ---------------------------------------------------

TEST_F(ServerTrouble, AServerThatNeverAnswersIsToldAtTwentySecondsAndGivenUpWhenItsStartPageIsSilentToo) {
    writeFile(kStoredBytes);
    everyRequest(Answer::noAnswer());
    start();
    // At 19.9 s nothing has been stopped, told or probed.
    host().advanceTime(milliseconds(19900));
    expectRunning();
    EXPECT_FALSE(traced("stop Form1.WebBrowser1")) << traceText();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(bar(), std::nullopt);
    EXPECT_EQ(viewAddress(), kStored);

    // At 20 s the bar tells, and the server is asked whether it is there at all.
    host().advanceTime(milliseconds(100));
    expectRunning();
    EXPECT_FALSE(traced("stop Form1.WebBrowser1")) << traceText();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(bar(), (MessageBarContent{"http://srv:8080/start has not answered yet after 20 seconds; its "
                                        "server is still there, so the page is awaited.",
                                        "", "Stop"}));
    // The probe asks the server's root with a trailing slash, not the stored page.
    EXPECT_EQ(host().probes(), std::vector<std::string>{"http://srv:8080/"})
        << "the server's root: the stored "
           "page is the slow one";

    // The probe gets no answer either: the server hangs, and the page fails at 30 s.
    host().advanceTime(milliseconds(9900));
    EXPECT_FALSE(traced("stop Form1.WebBrowser1")) << traceText();
    host().advanceTime(milliseconds(100));
    expectRunning();
    const long stopped = positionOf("stop Form1.WebBrowser1");
    ASSERT_GE(stopped, 0) << traceText();
    EXPECT_GT(positionOf("cover Form1.WebBrowser1"), stopped);
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Dialog")->shown());
    ASSERT_TRUE(bar().has_value());
    EXPECT_EQ(bar()->message,
              "Cannot reach http://srv:8080/start: the server did not answer within 20 seconds.");

    // A probe that gets no answer gives up after ten seconds and the schedule goes on.
    host().advanceTime(seconds(14));
    // The page fails at 30 s, so the next probe comes 1 s later at 31 s. That probe waits ten
    // seconds until 41 s, and the 2 s wait then gives 43 s.
    EXPECT_EQ(probeTimes(), (std::vector<long long>{20000, 31000, 43000}));
}

TEST_F(ServerTrouble, AFormSubmissionThatGetsNoAnswerIsShownAgainFilledInAndNeverSentAgainByItself) {
    writeFile(kStoredBytes);
    start();
    everyRequest(Answer::noAnswer());
    // A form submission that never answers fails at 30 s like a page, but recovery must not send
    // it again.
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/save",
                         NavigationKind::FormSubmission);
    host().advanceTime(seconds(30));
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    EXPECT_TRUE(viewCovered());
    everyRequest(Answer::respond());
    host().clearTrace();
    host().advanceTime(seconds(1));
    expectRunning();
    EXPECT_EQ(window("Dialog"), nullptr) << "the untouched dialog closes";
    EXPECT_FALSE(viewCovered()) << traceText();
    // The view shows the form's page again, uncovered. Its target was never committed.
    EXPECT_EQ(window("Form1")->pageAddress("WebBrowser1"), kStored) << "the form's page, as it was";
    EXPECT_EQ(navigations(), std::vector<std::string>{}) << "nothing is sent or opened again\n"
                                                         << traceText();
    EXPECT_EQ(bar(), (MessageBarContent{"The server of http://srv:8080/orders/save answers again, but your "
                                        "form was not sent: check it and send it again.",
                                        "", "OK"}));
}

TEST_F(ServerTrouble, APageThatStopsArrivingIsStoppedWhereItIsAndReloadedFromTheBar) {
    writeFile(kStoredBytes);
    everyRequest(Answer::stallAfterAnswer());
    start();
    // A page that stops arriving is left alone until 60 s.
    host().advanceTime(milliseconds(59900));
    expectRunning();
    EXPECT_FALSE(traced("stop Form1.WebBrowser1")) << traceText();
    EXPECT_EQ(bar(), std::nullopt);

    host().advanceTime(milliseconds(100));
    expectRunning();
    EXPECT_TRUE(traced("stop Form1.WebBrowser1")) << traceText();
    EXPECT_EQ(bar(), (MessageBarContent{
                         "http://srv:8080/start stopped loading: nothing more arrived for 60 seconds.", "",
                         "Reload"}));
    // The stalled page is stopped in place: no blank navigation, no dialog and no probes.
    EXPECT_EQ(navigations(), std::vector<std::string>{kStored}) << "the page is not blanked";
    EXPECT_EQ(viewAddress(), kStored);
    EXPECT_EQ(window("Dialog"), nullptr);
    host().advanceTime(minutes(2));
    EXPECT_TRUE(host().probes().empty());

    everyRequest(Answer::respond());
    host().clearTrace();
    host().clickBarAction("Form1", "MessageBar");
    host().runUntilIdle();
    expectRunning();
    // Reload on the bar reloads the view, and the page then finishes.
    EXPECT_TRUE(traced("reload Form1.WebBrowser1")) << traceText();
    EXPECT_TRUE(traced("event finished Form1.WebBrowser1 " + std::string(kStored))) << traceText();
    EXPECT_EQ(bar(), std::nullopt);
    EXPECT_EQ(viewAddress(), kStored);
}

// --- asking at once, and no longer -------------------------------------------------------------

enum class AskNow { TryNowOnTheBar, ReloadKey, NetworkChange };

// Gives each trigger a test-name suffix. "unknown" only covers values outside the enum.
const char* nameOf(AskNow ask) {
    switch (ask) {
        case AskNow::TryNowOnTheBar:
            return "try_now";
        case AskNow::ReloadKey:
            return "reload_key";
        case AskNow::NetworkChange:
            return "network_change";
    }
    return "unknown";
}

void PrintTo(AskNow ask, std::ostream* os) { *os << nameOf(ask); }

class AskingAtOnce : public ServerTrouble, public testing::WithParamInterface<AskNow> {
protected:
    // Performs the trigger given by the test parameter, then runs the host until idle so its
    // effects are in place before any check.
    void ask() {
        switch (GetParam()) {
            case AskNow::TryNowOnTheBar:
                host().clickBarAction("Form1", "MessageBar");
                break;
            case AskNow::ReloadKey:
                host().pressReload("Form1", "WebBrowser1");
                break;
            case AskNow::NetworkChange:
                host().changeNetwork();
                break;
        }
        host().runUntilIdle();
    }
};

TEST_P(AskingAtOnce, AfterAFailureProbesWithoutWaiting) {
    writeFile(kStoredBytes);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    start();
    ASSERT_NE(window("Dialog"), nullptr);
    ask();
    expectRunning();
    EXPECT_EQ(host().probes(), std::vector<std::string>{kStored});
    // The virtual clock is still at 0, so this probe came from the trigger and not from the 1 s
    // schedule.
    EXPECT_EQ(host().now(), milliseconds(0));
    // While the view is covered, the reload key probes instead of reloading the covered view.
    EXPECT_FALSE(traced("reload Form1.WebBrowser1")) << "the blank view is not reloaded";
    EXPECT_TRUE(viewCovered()) << traceText();

    // Once the server is there, asking at once brings the page back at once.
    everyRequest(Answer::respond());
    host().clearTrace();
    ask();
    expectRunning();
    EXPECT_EQ(host().probes().size(), 2u);
    // The second trigger finds the server answering and reopens the stored page with no time
    // passing.
    EXPECT_EQ(navigations(), std::vector<std::string>{kStored}) << traceText();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(bar(), std::nullopt);
    EXPECT_EQ(host().now(), milliseconds(0));
}

INSTANTIATE_TEST_SUITE_P(Triggers, AskingAtOnce,
                         testing::Values(AskNow::TryNowOnTheBar, AskNow::ReloadKey, AskNow::NetworkChange),
                         [](const testing::TestParamInfo<AskNow>& info) {
                             return std::string(nameOf(info.param));
                         });

// With no failure pending, the reload key reloads the view and a network change probes nothing.
TEST_F(ServerTrouble, WhileThePageIsFineTheReloadKeyReloadsAndANetworkChangeAsksNothing) {
    writeFile(kStoredBytes);
    start();
    host().clearTrace();
    host().changeNetwork();
    host().pressReload("Form1", "WebBrowser1");
    host().runUntilIdle();
    expectRunning();
    EXPECT_TRUE(host().probes().empty());
    EXPECT_TRUE(traced("reload Form1.WebBrowser1")) << traceText();
    EXPECT_EQ(bar(), std::nullopt);
}

TEST_F(ServerTrouble, CommittingAnotherAddressStopsAskingForTheOldOneAtOnce) {
    writeFile(kStoredBytes);
    // The new address is slow: its page has not arrived while the old server would be asked.
    network_ = [](std::string_view address) {
        return address.find("//srv") != std::string_view::npos
                   ? Answer::fail(FailureReason::ConnectionRefused)
                   : Answer::noAnswer();
    };
    start();
    host().advanceTime(seconds(1));
    // The stored address is probed at 1 s.
    ASSERT_EQ(host().probes(), std::vector<std::string>{kStored});

    host().typeText("Dialog", "Text1", "http://other/");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    expectRunning();
    ASSERT_EQ(viewAddress(), "http://other/");
    ASSERT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(fileBytes(), "http://other/\r\n");
    EXPECT_EQ(bar(), std::nullopt);
    // The commit came at about 1 s, so this reaches about 20 s after start. The old server would
    // have been probed at 3, 7 and 15 s, and one probe shows none of those happened.
    host().advanceTime(seconds(19));
    EXPECT_EQ(host().probes().size(), 1u) << traceText();

    // Once the new address fails in its turn, only it is asked for.
    host().advanceTime(minutes(5));
    expectRunning();
    ASSERT_GT(host().probes().size(), 1u);
    for (std::size_t i = 1; i < host().probes().size(); ++i) EXPECT_EQ(host().probes()[i], "http://other/");
}
