/*
 * Checks that work typed into a page of the stored server survives the server's failures, slow
 * answers, window closing and page crashes, using a scripted network that answers each request as
 * the test says. onTheForm puts the view on the order form, and every test starts there; the
 * helpers then read the view's page, its history, its reload count and the message bar from the
 * headless host. Parameter tables run the same scenario for each kind of failure, each way of
 * asking the server again and each way a page can be lost. Time is moved on with advanceTime, so
 * watch timers and waits are checked to the millisecond without real waiting.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

using host::FailureReason;
using host::NavigationKind;
using host::headless::Answer;
using host::headless::LeaveAnswer;
using host::headless::PageGuard;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using testsupport::ProgramTest;

namespace {

// The address in the file; probes of the server are expected to ask this start page.
constexpr const char* kStored = "http://srv:8080/start";
// The page the user types into, and the history entry that has to survive.
constexpr const char* kForm = "http://srv:8080/orders/new";

}  // namespace

// The page the user works in survives the server's trouble and a closing window: a failure
// covers it instead of discarding it, and the program never reloads or resends it by itself.
class TypedWork : public testsupport::ScriptedNetworkTest {
protected:
    // The user works in the order form of the stored server.
    void onTheForm() {
        // The form is reached by the page navigating itself after start-up, so the history holds
        // kStored followed by kForm.
        writeFile(std::string(kStored) + "\r\n");
        start();
        host().pageNavigates("Form1", "WebBrowser1", kForm);
        host().runUntilIdle();
        expectRunning();
        ASSERT_EQ(page(), kForm);
    }

    // The page the view holds, shown or behind the cover.
    std::string page() const { return window("Form1")->pageAddress("WebBrowser1"); }
    // The view's back history, in order.
    std::vector<std::string> history() const { return window("Form1")->history("WebBrowser1"); }
    std::optional<host::MessageBarContent> bar() const { return window("Form1")->bar("MessageBar"); }
    int reloads() const { return window("Form1")->reloads("WebBrowser1"); }
    // A blank page is checked in two places: it must not be in the history, where Back could reach
    // it, and the view must never have been sent to it at all.
    void expectNoBlankPageEver() const {
        const auto pages = history();
        EXPECT_EQ(std::count(pages.begin(), pages.end(), "about:blank"), 0) << traceText();
        EXPECT_TRUE(linesStartingWith("navigate Form1.WebBrowser1 about:blank").empty()) << traceText();
    }
};

// --- a failure covers the page ------------------------------------------------------------------

struct FailureCase {
    // Used as the test's suffix.
    const char* name;
    // How the scripted network answers every request while the server is down.
    Answer answer;
    // Decides whether the failing navigation is a form being sent or any other page.
    NavigationKind kind;
    // How long to wait before expecting the dialog: 0 for a refused connection, 30 s for a server
    // that never answers.
    seconds failsAfter;
};

class CoveredFailure : public TypedWork, public testing::WithParamInterface<FailureCase> {};

// Whatever fails, the page the user typed into stays loaded behind the cover, the dialog comes up
// over a blank view, and once the server is back a form is shown again unsent while anything else
// opens where it failed, with the form as the history entry before it.
TEST_P(CoveredFailure, KeepsThePageBehindTheCoverAndBringsItBackWhenTheServerAnswers) {
    // Each row fails either a form submission to orders/save or a link to orders/list, and only
    // the submission row expects the bar instead of a new navigation.
    const FailureCase& row = GetParam();
    onTheForm();
    everyRequest(row.answer);
    const std::string target = row.kind == NavigationKind::FormSubmission ? "http://srv:8080/orders/save"
                                                                          : "http://srv:8080/orders/list";
    host().pageNavigates("Form1", "WebBrowser1", target, row.kind);
    host().advanceTime(row.failsAfter);
    expectRunning();
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    EXPECT_TRUE(viewCovered());
    EXPECT_EQ(page(), kForm) << "the form stays loaded behind the cover";

    // The server answers again; clearing the trace makes navigations() count only what the program
    // does after recovery.
    everyRequest(Answer::respond());
    host().clearTrace();
    // Time moves on so the program's next check can find the server answering.
    host().advanceTime(seconds(2));
    expectRunning();
    EXPECT_EQ(window("Dialog"), nullptr) << traceText();
    EXPECT_FALSE(viewCovered());
    EXPECT_EQ(reloads(), 0) << "the kept page is never reloaded";
    // A form that was being sent is not sent again: the kept form is uncovered and the bar tells
    // the user it was not sent. Anything else is opened again at the address where it failed.
    if (row.kind == NavigationKind::FormSubmission) {
        EXPECT_TRUE(navigations().empty()) << "a form is never sent again by itself\n" << traceText();
        EXPECT_EQ(page(), kForm);
        ASSERT_TRUE(bar().has_value());
        EXPECT_NE(bar()->message.find("your form was not sent"), std::string::npos) << bar()->message;
    } else {
        EXPECT_EQ(navigations(), std::vector<std::string>{target}) << traceText();
        EXPECT_EQ(history(), (std::vector<std::string>{kStored, kForm, target})) << "Back brings the form";
    }
    expectNoBlankPageEver();
}

// The hung rows need the 30 s wait, while the refused rows fail at once.
INSTANTIATE_TEST_SUITE_P(
    Table, CoveredFailure,
    testing::Values(FailureCase{"submission_refused", Answer::fail(FailureReason::ConnectionRefused),
                                NavigationKind::FormSubmission, seconds(0)},
                    // The server takes the connection and says nothing: told at 20 s, failed at 30 s
                    // once its start page is silent too.
                    FailureCase{"submission_hung", Answer::noAnswer(), NavigationKind::FormSubmission,
                                seconds(30)},
                    FailureCase{"link_refused", Answer::fail(FailureReason::ConnectionRefused),
                                NavigationKind::Other, seconds(0)},
                    FailureCase{"link_hung", Answer::noAnswer(), NavigationKind::Other, seconds(30)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Committing a different server while the page is covered replaces the failed target in the
// history, and the form stays one step back.
TEST_F(TypedWork, ACommitToAnotherAddressKeepsTheFormInTheHistory) {
    onTheForm();
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/list");
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr);
    everyRequest(Answer::respond());
    host().typeText("Dialog", "Text1", "http://backup:8080/");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    expectRunning();
    EXPECT_FALSE(viewCovered());
    EXPECT_EQ(history(), (std::vector<std::string>{kStored, kForm, "http://backup:8080/"}));
    expectNoBlankPageEver();
}

// Closing the dialog neither uncovers the page nor gives up: once the server answers, the failed
// link opens as it would after the dialog.
TEST_F(TypedWork, TheDialogsCloseBoxKeepsThePageCoveredUntilTheServerIsBack) {
    onTheForm();
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/list");
    host().runUntilIdle();
    host().closeBox("Dialog");
    host().runUntilIdle();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_TRUE(viewCovered());
    EXPECT_EQ(page(), kForm);
    everyRequest(Answer::respond());
    host().advanceTime(seconds(2));
    EXPECT_EQ(history(), (std::vector<std::string>{kStored, kForm, "http://srv:8080/orders/list"}));
    expectNoBlankPageEver();
}

// ask performs one user or system action on the host that should make the program ask the server
// again.
struct AskCase {
    const char* name;
    std::function<void(host::headless::HeadlessHost&)> ask;
};

class AskingWhileCovered : public TypedWork, public testing::WithParamInterface<AskCase> {};

// Try Now, F5 (also past the cache) and a network change ask the server; the page behind the
// cover is never reloaded, which would lose what was typed into it.
TEST_P(AskingWhileCovered, ProbesAndNeverReloadsTheHiddenPage) {
    onTheForm();
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/save",
                         NavigationKind::FormSubmission);
    host().runUntilIdle();
    ASSERT_TRUE(viewCovered());
    // Taken after the failure, so exactly one further probe is expected per action.
    const auto probesBefore = host().probes().size();
    GetParam().ask(host());
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(host().probes().size(), probesBefore + 1);
    EXPECT_EQ(reloads(), 0);
    EXPECT_TRUE(viewCovered());
    EXPECT_EQ(page(), kForm);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, AskingWhileCovered,
    testing::Values(AskCase{"try_now", [](auto& h) { h.clickBarAction("Form1", "MessageBar"); }},
                    AskCase{"reload_key", [](auto& h) { h.pressReload("Form1", "WebBrowser1"); }},
                    AskCase{"network_change", [](auto& h) { h.changeNetwork(); }}),
    [](const testing::TestParamInfo<AskCase>& info) { return std::string(info.param.name); });

// The empty address fails as unusable and not as a network error; a reload request still leaves
// the covered form alone.
TEST_F(TypedWork, AnUnusableAddressKeepsThePageCoveredAndReloadDoesNotTouchIt) {
    onTheForm();
    everyRequest(Answer::fail(FailureReason::AddressNotUsable, "it is empty"));
    host().pageNavigates("Form1", "WebBrowser1", "");
    host().runUntilIdle();
    ASSERT_TRUE(viewCovered());
    host().pressReload("Form1", "WebBrowser1");
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(reloads(), 0);
    EXPECT_TRUE(viewCovered());
}

// With the server back, a navigation the page starts by itself removes the cover and the bar, just
// as recovery would.
TEST_F(TypedWork, APageNavigatingItselfWhileCoveredIsHandledLikeAnyOtherAndLiftsTheCover) {
    onTheForm();
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/list");
    host().runUntilIdle();
    ASSERT_TRUE(viewCovered());
    everyRequest(Answer::respond());
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/refreshed");
    host().runUntilIdle();
    expectRunning();
    EXPECT_FALSE(viewCovered());
    EXPECT_EQ(page(), "http://srv:8080/orders/refreshed");
    EXPECT_EQ(bar(), std::nullopt);
}

// --- the watch on the server ---------------------------------------------------------------------

TEST_F(TypedWork, ANavigationEndingWithoutAPageDisarmsTheWatch) {
    // The request ends without a page, so after two minutes there has been no dialog, no bar, no
    // probe and no stop: the watch was ended when the navigation ended.
    onTheForm();
    everyRequest(Answer::noPage());  // a download, or 204 No Content
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/export.csv");
    host().advanceTime(minutes(2));
    expectRunning();
    EXPECT_EQ(window("Dialog"), nullptr) << traceText();
    EXPECT_EQ(bar(), std::nullopt);
    EXPECT_FALSE(viewCovered());
    EXPECT_TRUE(host().probes().empty());
    EXPECT_FALSE(traced("stop Form1.WebBrowser1"));
}

// Worked numbers: 5 s go by, then the sign-in prompt stops the clock for 3 minutes; the answer
// restarts the 20 s wait, so the bar is missing at 19.9 s and present at 20.0 s.
TEST_F(TypedWork, TheTimeTheUserTakesForASignInPromptIsNotTheServers) {
    onTheForm();
    everyRequest(Answer::noAnswer());
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/secure");
    host().advanceTime(seconds(5));
    host().engineAsksUser("Form1", "WebBrowser1");
    host().advanceTime(minutes(3));  // looking up the password
    expectRunning();
    EXPECT_EQ(bar(), std::nullopt) << traceText();
    EXPECT_EQ(window("Dialog"), nullptr);
    host().userAnswersEngine("Form1", "WebBrowser1");
    host().advanceTime(milliseconds(19900));
    EXPECT_EQ(bar(), std::nullopt) << "the wait starts over once the answer is sent\n" << traceText();
    host().advanceTime(milliseconds(100));
    ASSERT_TRUE(bar().has_value());
    EXPECT_NE(bar()->message.find("has not answered yet"), std::string::npos);
}

// Only the report hangs, and the start page keeps answering, so the probes show the server is
// alive: the program waits, offering Stop, and never brings up the dialog.
TEST_F(TypedWork, ASlowPageOfALiveServerIsAwaitedAndCanBeStopped) {
    onTheForm();
    network_ = [](std::string_view address) {
        return address == "http://srv:8080/report" ? Answer::noAnswer() : Answer::respond();
    };
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/report");
    host().advanceTime(minutes(2));
    expectRunning();
    EXPECT_EQ(window("Dialog"), nullptr) << traceText();
    EXPECT_FALSE(viewCovered());
    EXPECT_FALSE(traced("stop Form1.WebBrowser1"));
    // Asked at the server's start page, again and again while the report is computed.
    ASSERT_GE(host().probes().size(), 5u);
    for (const auto& probe : host().probes()) EXPECT_EQ(probe, kStored);
    EXPECT_EQ(bar(),
              (host::MessageBarContent{"http://srv:8080/report has not answered yet after 20 seconds; its "
                                       "server is still there, so the page is awaited.",
                                       "", "Stop"}));

    // Stop halts the load, leaves the form the user came from in place and ends the probing.
    host().clickBarAction("Form1", "MessageBar");
    host().runUntilIdle();
    EXPECT_TRUE(traced("stop Form1.WebBrowser1"));
    EXPECT_EQ(bar(), std::nullopt);
    EXPECT_EQ(page(), kForm) << "the page the user came from stays";
    const auto probes = host().probes().size();
    host().advanceTime(minutes(2));
    EXPECT_EQ(host().probes().size(), probes) << "nothing is asked once stopped";
}

// --- closing asks the page first -----------------------------------------------------------------

TEST_F(TypedWork, TheCloseBoxClosesAPageWithoutAGuardAtOnce) {
    // A page with no guard is still asked before the window closes, and its answer comes back at
    // once, so the program ends with status 0.
    onTheForm();
    host().closeBox("Form1");
    host().runUntilIdle();
    EXPECT_EQ(host().exitStatus(), 0);
    EXPECT_TRUE(traced("ask-to-close Form1.WebBrowser1"));
}

// Stay keeps the window and the form. Ten seconds later a second close asks the page again and is
// not treated as already answered.
TEST_F(TypedWork, AGuardedPageAsksAndStayingKeepsTheProgramAndLeavingEndsIt) {
    onTheForm();
    host().setPageGuard("Form1", "WebBrowser1", PageGuard::AsksToLeave);
    host().closeBox("Form1");
    host().runUntilIdle();
    expectRunning();
    host().answerLeaveQuestion("Form1", "WebBrowser1", LeaveAnswer::Stay);
    host().advanceTime(seconds(10));
    expectRunning();
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_EQ(page(), kForm);

    // Asked again on the next close, however long the user took to answer the first time.
    host().closeBox("Form1");
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(linesStartingWith("ask-to-close Form1.WebBrowser1").size(), 2u);
    host().answerLeaveQuestion("Form1", "WebBrowser1", LeaveAnswer::Leave);
    host().runUntilIdle();
    EXPECT_EQ(host().exitStatus(), 0);
}

// A second close 1 s after a page fails to answer is still waiting; one 4 s after the first close
// ends the program even though the page never answered.
TEST_F(TypedWork, APageThatNeverAnswersDoesNotKeepTheProgramFromEndingOnTheNextClose) {
    onTheForm();
    host().setPageGuard("Form1", "WebBrowser1", PageGuard::NeverAnswers);
    host().closeBox("Form1");
    host().advanceTime(seconds(1));
    host().closeBox("Form1");  // too soon: still waiting
    host().runUntilIdle();
    expectRunning();
    host().advanceTime(seconds(3));
    expectRunning();
    host().closeBox("Form1");
    host().runUntilIdle();
    EXPECT_EQ(host().exitStatus(), 0);
}

// Cancel first uncovers the page so that its leave question is seen over the form; leaving then
// ends the program and leaves the stored address as it was.
TEST_F(TypedWork, CancelInTheDialogAsksTheCoveredPageShowingItAndEndsOnlyWhenTheUserLeaves) {
    onTheForm();
    host().setPageGuard("Form1", "WebBrowser1", PageGuard::AsksToLeave);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/list");
    host().runUntilIdle();
    ASSERT_TRUE(viewCovered());
    host().click("Dialog", "CancelButton");
    host().runUntilIdle();
    expectRunning();
    EXPECT_FALSE(viewCovered()) << "the page's question is seen with its page";
    host().answerLeaveQuestion("Form1", "WebBrowser1", LeaveAnswer::Leave);
    host().runUntilIdle();
    EXPECT_EQ(host().exitStatus(), 0);
    EXPECT_EQ(fileBytes(), std::string(kStored) + "\r\n");
}

// sentence is the exact bar message expected for this kind of loss.
struct LossCase {
    const char* name;
    host::PageLoss loss;
    const char* sentence;
};

class PageLost : public TypedWork, public testing::WithParamInterface<LossCase> {};

// The engine keeps no copy of a page's form fields outside its process, so the bar says what
// could not be kept, and says it past the reload that follows.
TEST_P(PageLost, IsToldInTheBarPastTheReload) {
    // The navigation to kForm stands for the engine's own page or the reload after the loss, and
    // the bar must still be there after it; OK removes it.
    onTheForm();
    host().crashPage("Form1", "WebBrowser1", GetParam().loss);
    host().pageNavigates("Form1", "WebBrowser1", kForm);  // the engine's own page, or the reload
    host().runUntilIdle();
    expectRunning();
    ASSERT_TRUE(bar().has_value()) << traceText();
    EXPECT_EQ(bar()->message, GetParam().sentence);
    EXPECT_EQ(bar()->action, "OK");
    host().clickBarAction("Form1", "MessageBar");
    host().runUntilIdle();
    EXPECT_EQ(bar(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageLost,
    testing::Values(
        LossCase{"crashed", host::PageLoss::Crashed,
                 "The page stopped unexpectedly: what was typed into it and not yet sent could not "
                 "be kept."},
        LossCase{"too_much_memory", host::PageLoss::TooMuchMemory,
                 "The page used too much memory and was stopped: what was typed into it and not yet "
                 "sent could not be kept."}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });
