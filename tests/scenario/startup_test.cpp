/*
 * Checks what the program does at start-up, driven through a headless host whose actions are
 * scripted before start() and then read back from the host's trace, the navigations it recorded,
 * the windows it left and the bytes of the address file. The tests cover an address file that is
 * present, empty or unreadable, a first run that goes through the dialog, the main window's size
 * on several screens, and the message bar. positionOf compares trace entries by their order, so
 * these tests check the order of events as well as which events happened.
 */
#include <cmath>
#include <string>

#include "tests/support/program_fixture.h"

using host::headless::ScreenFacts;
using testsupport::ProgramTest;

namespace {

// Kept as a std::string so it compares directly with the elements of navigations().
const std::string kDefault(store::kDefaultServerAddress);

}  // namespace

class Startup : public ProgramTest {};

// Only the text before the first CRLF is used, and it is used as it stands: the spaces around the
// address stay, the second line is ignored, and the file is read without being rewritten.
TEST_F(Startup, WithTheFileOpensItsFirstLineUnchangedAndNeverLoadsTheDialog) {
    writeFile(" http://srv:8080/app?x=1 \r\nhttp://second\r\n");
    start();
    expectRunning();
    EXPECT_EQ(navigations(), std::vector<std::string>{" http://srv:8080/app?x=1 "});
    EXPECT_FALSE(traced("load Dialog")) << traceText();
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(fileBytes(), " http://srv:8080/app?x=1 \r\nhttp://second\r\n");
}

// An existing file with no bytes still counts as a stored address, the empty one, and the file
// stays empty.
TEST_F(Startup, AFileOfZeroBytesOpensTheEmptyAddress) {
    writeFile("");
    start();
    expectRunning();
    EXPECT_EQ(navigations(), std::vector<std::string>{""});
    EXPECT_EQ(fileBytes(), "");
}

// The typing and the key press are given before start(), so they act on the dialog once the
// program shows it. Key code 13 is Enter, which commits the text.
TEST_F(Startup, FirstRunShowsTheDialogAloneThenOpensTheStoredAddress) {
    host().typeText("Dialog", "Text1", "http://mine:8080/");
    host().pressKey("Dialog", "Text1", 13);
    start();
    expectRunning();
    // The committed address is stored followed by CRLF, the same layout the file tests read back.
    EXPECT_EQ(fileBytes(), "http://mine:8080/\r\n");
    // Blank first (covered, no blank page in the history), the commit's navigation, then the
    // stored address instead of the default.
    EXPECT_LT(positionOf("cover Form1.WebBrowser1"), positionOf("show Dialog modal")) << traceText();
    EXPECT_EQ(navigations(), (std::vector<std::string>{"http://mine:8080/", "http://mine:8080/"}));
    EXPECT_FALSE(viewCovered()) << "a committed page lifts the cover";
    EXPECT_EQ(viewAddress(), "http://mine:8080/");
    // The ASSERT below makes sure the dialog entry is in the trace before comparing its position,
    // so a missing entry cannot pass the order check.
    const long dialogShown = positionOf("show Dialog modal");
    const long form1Shown = positionOf("show Form1 modeless");
    ASSERT_GE(dialogShown, 0) << traceText();
    EXPECT_LT(dialogShown, form1Shown) << "the dialog comes up before the main window\n" << traceText();
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_EQ(window("Dialog"), nullptr);
}

// With the close box nothing is committed: no file is created (nullopt means there is no file),
// and the built-in default address is opened.
TEST_F(Startup, FirstRunClosedWithTheCloseBoxOpensTheDefaultAndWritesNothing) {
    host().closeBox("Dialog");
    start();
    expectRunning();
    EXPECT_EQ(fileBytes(), std::nullopt);
    EXPECT_EQ(navigations(), std::vector<std::string>{kDefault});
    EXPECT_TRUE(window("Form1")->shown());
    EXPECT_EQ(window("Dialog"), nullptr);
}

// Cancel ends the program normally, with status 0 and no runtime error. The typed text is not
// stored, nothing is navigated, and yet the view was covered before the dialog came up.
TEST_F(Startup, FirstRunCancelEndsTheProgramBeforeTheMainWindowIsShown) {
    host().typeText("Dialog", "Text1", "http://typed-but-cancelled");
    host().click("Dialog", "CancelButton");
    start();
    EXPECT_EQ(host().exitStatus(), 0);
    EXPECT_EQ(host().runtimeError(), "");
    EXPECT_EQ(fileBytes(), std::nullopt);
    EXPECT_FALSE(traced("show Form1 modeless")) << traceText();
    EXPECT_EQ(navigations(), std::vector<std::string>{});
    EXPECT_TRUE(traced("cover Form1.WebBrowser1")) << traceText();
}

// One screen to size the window on; name is what PrintTo prints and what the lambda in the
// instantiation uses as the test's suffix.
struct ScreenCase {
    const char* name;
    ScreenFacts screen;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class StartupSizes : public ProgramTest, public testing::WithParamInterface<ScreenCase> {};

// Worked example: at 15 twips per pixel with a 1080-pixel-high screen, the window is asked for
// 16200 - 1000 = 15200 twips, which lround turns into 1013 pixels; a window manager cap of 700
// pixels would bring that down to 700.
TEST_P(StartupSizes, WindowIsScreenWideAnd1000TwipsShorterWithTheViewFillingIt) {
    const ScreenFacts screen = GetParam().screen;
    writeFile("http://tovel\r\n");
    makeProgram(screen);
    start();
    expectRunning();
    // Screen size in twips, the unit the program hands to set-width and set-height.
    const float screenWidth = static_cast<float>(screen.widthPx) * screen.twipsPerPixel;
    const float screenHeight = static_cast<float>(screen.heightPx) * screen.twipsPerPixel;
    // The window is asked for exactly these, in twips.
    EXPECT_EQ(linesStartingWith("set-height Form1 "),
              std::vector<std::string>{std::to_string(int(screenHeight - 1000))});
    EXPECT_EQ(linesStartingWith("set-width Form1 "),
              std::vector<std::string>{std::to_string(int(screenWidth))});

    const auto* form1 = window("Form1");
    int expectedHeight = int(std::lround((screenHeight - 1000) / screen.twipsPerPixel));
    // When the window manager grants less than was asked, the granted height is the one expected.
    if (screen.maxOuterHeightPx) expectedHeight = std::min(expectedHeight, *screen.maxOuterHeightPx);
    EXPECT_EQ(form1->outerWidthPx(), screen.widthPx);
    EXPECT_EQ(form1->outerHeightPx(), expectedHeight);
    // Whatever the window was granted, the view takes its client area.
    EXPECT_EQ(form1->controlWidthPx("WebBrowser1"), form1->clientWidthPx());
    EXPECT_EQ(form1->controlHeightPx("WebBrowser1"), form1->clientHeightPx());
    // The client area is the outer height less the top and bottom frame, so the view leaves no gap
    // inside the frame.
    EXPECT_EQ(form1->clientHeightPx(), expectedHeight - screen.frameTopPx - screen.frameBottomPx);

    // And it follows the user's resizing.
    host().resizeByUser("Form1", 800, 600);
    host().runUntilIdle();
    EXPECT_EQ(form1->controlWidthPx("WebBrowser1"), 800 - screen.frameLeftPx - screen.frameRightPx);
    EXPECT_EQ(form1->controlHeightPx("WebBrowser1"), 600 - screen.frameTopPx - screen.frameBottomPx);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, StartupSizes,
    testing::Values(ScreenCase{"full_hd_96dpi", ScreenFacts{}},
                    ScreenCase{"laptop_120dpi", ScreenFacts{1366, 768, 12, 4, 4, 28, 4, std::nullopt}},
                    ScreenCase{"window_manager_grants_less", ScreenFacts{1280, 1024, 15, 2, 2, 20, 2, 700}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

// A read error from the file is not treated like a missing file: the program reports the path
// together with the system's error text, exits with status 1 and never shows the main window.
TEST_F(Startup, AFileThatCannotBeReadIsReportedAndEndsTheProgramWithStatus1) {
    // Listed as a regular file, yet every read fails, even for root.
    std::filesystem::create_symlink("/proc/self/mem", filePath());
    start();
    EXPECT_EQ(host().exitStatus(), 1);
    EXPECT_EQ(host().runtimeError(), "cannot read " + filePath().string() + ": Input/output error");
    EXPECT_FALSE(traced("show Form1 modeless")) << traceText();
}

// Refused popups leave the page where it is and put up a bar that stays until its OK action is
// clicked.
TEST_F(Startup, PopupsRefusedAreToldInTheBarUntilDismissed) {
    writeFile("http://tovel/app\r\n");
    start();
    expectRunning();
    host().refusePopups("Form1", "WebBrowser1");
    host().runUntilIdle();
    const host::MessageBarContent told{
        "The page tried to open more windows than allowed; the others were blocked.",
        "At most 5 windows open for one click, and 20 in all.", "OK"};
    ASSERT_EQ(window("Form1")->bar("MessageBar"), told) << traceText();
    host().clickBarAction("Form1", "MessageBar");
    host().runUntilIdle();
    EXPECT_EQ(window("Form1")->bar("MessageBar"), std::nullopt);
    EXPECT_EQ(viewAddress(), "http://tovel/app") << "the page stays";
}

// The website-data problem is told once, in the bar; meanwhile the page still loads, as the
// finished event in the trace shows.
TEST_F(Startup, WebsiteDataThatCannotBeKeptIsToldOnceAndTheBarWaitsToBeDismissed) {
    writeFile("http://tovel/app\r\n");
    host().setWebsiteDataProblem("/home/u/.local/share/rozidarude: Read-only file system");
    start();
    expectRunning();
    const host::MessageBarContent told{
        "Sign-ins will not be kept: /home/u/.local/share/rozidarude: Read-only file system.",
        "Website data is kept in memory until the program ends.", "OK"};
    ASSERT_EQ(window("Form1")->bar("MessageBar"), told) << traceText();
    EXPECT_EQ(viewAddress(), "http://tovel/app");
    EXPECT_TRUE(traced("event finished Form1.WebBrowser1 http://tovel/app")) << "the page loaded meanwhile";

    host().clickBarAction("Form1", "MessageBar");
    host().runUntilIdle();
    EXPECT_EQ(window("Form1")->bar("MessageBar"), std::nullopt);

    // The window loaded again (its close box while the dialog is open) does not say it again.
    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().closeBox("Form1");
    host().click("Dialog", "OKButton");
    host().runUntilIdle();
    expectRunning();
    ASSERT_NE(window("Form1"), nullptr);
    EXPECT_EQ(window("Form1")->bar("MessageBar"), std::nullopt) << traceText();
    // Counted in the trace, so a bar shown and then removed would still be found.
    EXPECT_EQ(linesStartingWith("bar Form1.MessageBar Sign-ins").size(), 1u);
}
