// A second start of the running program brings to the front the window the user would look
// for: the one shown last of those still shown.
#include <string>

#include "tests/support/program_fixture.h"

using host::FailureReason;
using host::headless::Answer;
using testsupport::ProgramTest;

class AnotherStart : public ProgramTest {
protected:
    std::vector<std::string> presented() const { return linesStartingWith("present "); }
};

TEST_F(AnotherStart, DuringTheFirstRunBringsTheDialogThenTheMainWindowOnceItIsShown) {
    host().startAgain();
    host().typeText("Dialog", "Text1", "http://mine:8080/");
    host().pressKey("Dialog", "Text1", 13);
    start();
    expectRunning();
    EXPECT_EQ(presented(), std::vector<std::string>{"Dialog"}) << traceText();

    host().startAgain();
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(presented(), (std::vector<std::string>{"Dialog", "Form1"})) << traceText();
    EXPECT_EQ(fileBytes(), "http://mine:8080/\r\n");
}

// The dialog after a failure, shown without the keyboard while the user was elsewhere, comes to
// the front when they start the program again; its activation step puts the keyboard in the
// text box, and nothing is stored or navigated by the start itself.
TEST_F(AnotherStart, AfterAFailureBringsTheDialogAndRunsItsActivation) {
    writeFile("http://srv:8080/start\r\n");
    start();
    host().setKeyboardInOtherProgram(true);
    host().setNetwork([](std::string_view) { return Answer::fail(FailureReason::ConnectionRefused); });
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/7");
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr);
    ASSERT_NE(window("Dialog")->focusedControl(), "Text1");
    const auto navigationsBefore = navigations();

    host().startAgain();
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(presented(), std::vector<std::string>{"Dialog"}) << traceText();
    EXPECT_EQ(window("Dialog")->focusedControl(), "Text1");
    EXPECT_EQ(navigations(), navigationsBefore);
    EXPECT_EQ(fileBytes(), "http://srv:8080/start\r\n");

    // Once the dialog is gone, the main window is the one to bring.
    host().closeBox("Dialog");
    host().setNetwork([](std::string_view) { return Answer::respond(); });
    host().startAgain();
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(presented().back(), "Form1") << traceText();
}

// Where every window shown takes the keyboard, the dialog after a failure waits for the user
// instead; starting the program again is coming to it, so it appears then, with the keyboard.
TEST_F(AnotherStart, ShowsTheDialogThatWaitedForTheUser) {
    host().setEveryShownWindowTakesTheKeyboard(true);
    writeFile("http://srv:8080/start\r\n");
    start();
    host().setKeyboardInOtherProgram(true);
    host().setNetwork([](std::string_view) { return Answer::fail(FailureReason::ConnectionRefused); });
    host().pageNavigates("Form1", "WebBrowser1", "http://srv:8080/orders/7");
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr);
    ASSERT_FALSE(window("Dialog")->shown());

    host().startAgain();
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(linesStartingWith("show Dialog "), std::vector<std::string>{"modeless"}) << traceText();
    EXPECT_EQ(window("Dialog")->focusedControl(), "Text1");
    EXPECT_EQ(fileBytes(), "http://srv:8080/start\r\n");
}
