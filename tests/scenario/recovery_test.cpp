/*
 * Checks the server-address dialog that appears when the stored address cannot be opened. The view
 * is covered, the main window stays shown, and the dialog shows modeless, prefilled from the file.
 * Committing rewrites the file and navigates again. Recovery's serverDown makes the headless host
 * fail every address containing "down", passing a Delivery value on to the host. The tests read
 * the trace, the file bytes and window state to check outcomes and order, such as a failure
 * arriving during the commit's pumps before the dialog unloads. SetServerCommand opens the same
 * dialog over a working page through the context command.
 */
#include <string>

#include "tests/support/program_fixture.h"

using host::FailureReason;
using host::ShowMode;
using host::headless::Answer;
using host::headless::Delivery;
using testsupport::ProgramTest;

class Recovery : public ProgramTest {
protected:
    // A server that is down for every address containing "down".
    void serverDown(Delivery delivery = Delivery::Pending) {
        // Delivery defaults to Pending, and the commit test passes Late instead.
        host().failNavigations(
            [](std::string_view address) { return address.find("down") != std::string_view::npos; },
            delivery);
    }
};

TEST_F(Recovery, AnUnreachableStoredAddressBlanksTheViewAndBringsUpThePrefilledDialog) {
    writeFile("http://down:8080/app\r\n");
    serverDown();
    start();
    expectRunning();
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_TRUE(viewCovered()) << traceText();
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_EQ(window("Dialog")->showMode(), ShowMode::Modeless);
    // The text box shows the stored address without its CR LF.
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://down:8080/app");
}

TEST_F(Recovery, RepeatedFailuresKeepWhatTheUserTyped) {
    writeFile("http://down\r\n");
    serverDown();
    start();
    host().typeText("Dialog", "Text1", "http://half-typ");
    host().reportNavigateError("Form1", "WebBrowser1");
    host().reportNavigateError("Form1", "WebBrowser1");
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://half-typ");
    EXPECT_EQ(linesStartingWith("load Dialog").size(), 1u) << "the load step must not run again\n"
                                                           << traceText();
    EXPECT_EQ(linesStartingWith("show Dialog modeless").size(), 3u);
    // Later errors do not retry in the view: the only navigation is the original stored address.
    EXPECT_EQ(navigations(), std::vector<std::string>{"http://down"}) << "the page stays, covered";
    EXPECT_TRUE(viewCovered());
}

TEST_F(Recovery, ACommitThatFailsAgainBringsTheDialogBackPrefilledFromTheFile) {
    writeFile("http://down\r\n");
    serverDown(Delivery::Late);
    start();
    host().typeText("Dialog", "Text1", "http://still-down");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    expectRunning();
    // The typed address is stored before its failure arrives, so the reshown dialog reads it back
    // from the file.
    EXPECT_EQ(fileBytes(), "http://still-down\r\n");
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Dialog")->shown());
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://still-down");
    EXPECT_TRUE(viewCovered()) << traceText();
}

TEST_F(Recovery, AFailureDuringTheCommitsPumpsBringsTheDialogBackOnceTheCommitHasClosedIt) {
    writeFile("http://down\r\n");
    // An address without "://" fails with the not-usable reason, whose text reappears in the bar
    // message below. All other addresses are refused.
    host().setNetwork([](std::string_view address) {
        if (address.find("://") == std::string_view::npos)
            return Answer::fail(FailureReason::AddressNotUsable,
                                "it does not begin with http:// or https://");
        return Answer::fail(FailureReason::ConnectionRefused);
    });
    start();
    // Typed without http:// and stored: the view refuses it at once, within the commit's pumps.
    host().typeText("Dialog", "Text1", "down-without-scheme");
    host().click("Dialog", "OKButton");
    // Clearing after the click leaves the start-up failure's "load Dialog" line out of the trace,
    // so positionOf below finds the reload that follows the commit.
    host().clearTrace();
    host().runUntilIdle();
    expectRunning();
    const long failure = positionOf("event navigate-error Form1.WebBrowser1 down-without-scheme");
    const long closed = positionOf("unload Dialog");
    ASSERT_GE(failure, 0) << traceText();
    ASSERT_GT(closed, failure)
        << "the failure arrives during the pumps, before the commit closes the dialog\n"
        << traceText();
    ASSERT_NE(window("Dialog"), nullptr) << "the dialog must come back\n" << traceText();
    EXPECT_TRUE(window("Dialog")->shown());
    // A load after the unload shows that the dialog was created anew, not merely reshown.
    EXPECT_GT(positionOf("load Dialog"), closed) << traceText();
    EXPECT_EQ(window("Dialog")->text("Text1"), "down-without-scheme") << "prefilled from the file";
    EXPECT_EQ(fileBytes(), "down-without-scheme\r\n");
    EXPECT_TRUE(viewCovered()) << traceText();
    ASSERT_TRUE(window("Form1")->bar("MessageBar").has_value());
    EXPECT_EQ(window("Form1")->bar("MessageBar")->message,
              "Cannot open down-without-scheme: it does not begin with http:// or https://.");
}

TEST_F(Recovery, AFailureDuringTheFirstRunsModalDisplay) {
    // No file is written before start. The text and key press are given before start so that the
    // first run's dialog receives them.
    serverDown(Delivery::Pending);
    host().typeText("Dialog", "Text1", "http://down-first");
    host().pressKey("Dialog", "Text1", 13);
    start();
    expectRunning();
    EXPECT_EQ(fileBytes(), "http://down-first\r\n");
    // The stored address is opened after the modal display, fails, and the dialog comes back
    // without blocking, prefilled from the file.
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    EXPECT_EQ(window("Dialog")->showMode(), ShowMode::Modeless);
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://down-first");
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_TRUE(viewCovered()) << traceText();
}

TEST_F(Recovery, TheMainWindowClosedWhileTheDialogIsOpenComesBackOnCommit) {
    writeFile("http://down\r\n");
    serverDown();
    start();
    // Closing Form1 while the dialog is open removes the main window, but the program keeps
    // running.
    host().closeBox("Form1");
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(window("Form1"), nullptr);
    ASSERT_NE(window("Dialog"), nullptr);

    host().typeText("Dialog", "Text1", "http://up");
    host().pressKey("Dialog", "Text1", 13);
    host().clearTrace();
    host().runUntilIdle();
    expectRunning();
    // Touching the view loads the main window again; its load step runs in full and opens
    // the address just stored; the commit's own navigation follows.
    EXPECT_TRUE(traced("load Form1")) << traceText();
    // This traced line shows that Form1's load step ran in full after the commit, not just a show.
    EXPECT_TRUE(traced("set-height Form1 15200")) << traceText();
    EXPECT_EQ(navigations(), (std::vector<std::string>{"http://up", "http://up"}));
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_EQ(window("Dialog"), nullptr);
}

TEST_F(Recovery, ClosingTheMainWindowAndThenTheDialogEndsTheProgram) {
    writeFile("http://down\r\n");
    serverDown();
    start();
    host().closeBox("Form1");
    host().closeBox("Dialog");
    host().runUntilIdle();
    // Closing both windows ends the program with status 0 and leaves the stored file as it was.
    EXPECT_EQ(host().exitStatus(), 0);
    EXPECT_EQ(fileBytes(), "http://down\r\n");
}

TEST_F(Recovery, TheDialogsCloseBoxLeavesTheViewBlankAndNavigatesNothing) {
    writeFile("http://down\r\n");
    serverDown();
    start();
    host().clearTrace();
    host().closeBox("Dialog");
    host().runUntilIdle();
    expectRunning();
    // The dialog's close box neither navigates nor uncovers the view, and the file stays as it
    // was.
    EXPECT_TRUE(navigations().empty()) << traceText();
    EXPECT_TRUE(viewCovered()) << traceText();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(fileBytes(), "http://down\r\n");
}

TEST_F(Recovery, CancelEndsTheProgramAndKeepsTheFile) {
    writeFile("http://down\r\n");
    serverDown();
    start();
    host().typeText("Dialog", "Text1", "http://never-stored");
    // Cancel ends the program with status 0 and no runtime error, and the typed address is never
    // written.
    host().click("Dialog", "CancelButton");
    host().runUntilIdle();
    EXPECT_EQ(host().exitStatus(), 0);
    EXPECT_EQ(host().runtimeError(), "");
    EXPECT_EQ(fileBytes(), "http://down\r\n");
}

class SetServerCommand : public ProgramTest {};

TEST_F(SetServerCommand, BringsUpTheDialogWithoutBlankingThePage) {
    writeFile("http://reachable-but-wrong\r\n");
    start();
    host().clearTrace();
    // The context command opens the dialog over a page that loaded, so nothing navigates and the
    // page stays visible.
    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().runUntilIdle();
    expectRunning();
    EXPECT_TRUE(navigations().empty()) << traceText();
    EXPECT_EQ(viewAddress(), "http://reachable-but-wrong");
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_EQ(window("Dialog")->showMode(), ShowMode::Modeless);
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://reachable-but-wrong");

    // Asked again while open, the dialog keeps what was typed; OK then stores and opens it.
    host().typeText("Dialog", "Text1", "http://right");
    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().runUntilIdle();
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://right");
    host().click("Dialog", "OKButton");
    host().runUntilIdle();
    expectRunning();
    // OK writes the address with CR LF, navigates to it and closes the dialog.
    EXPECT_EQ(fileBytes(), "http://right\r\n");
    EXPECT_EQ(viewAddress(), "http://right");
    EXPECT_EQ(window("Dialog"), nullptr);
}
