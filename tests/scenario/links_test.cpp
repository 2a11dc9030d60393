/*
 * Checks where navigations from the main window's web view end up. Pages on the server's origin,
 * or on origins listed in the inside-origins file, open in the view or as popups. Everything else
 * is handed to the desktop, file addresses are refused, and the current page is left as it was.
 * Each test calls startOnServer, some only after first setting the host's network or writing the
 * inside-origins file that the program reads at start. The test then drives the headless host and
 * compares the view address, the popup list, the desktop hand-off list and the trace.
 */
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

using host::NavigationStart;
using host::headless::Answer;
using testsupport::ProgramTest;

// Where the user's links go: the server's pages open in the view, everything else is handed to
// the desktop's programs and the page the user was on stays exactly as it was.
class Links : public ProgramTest {
protected:
    // The stored start address. Its scheme, host and port form the origin that the tests expect to
    // stay inside.
    static constexpr const char* kStart = "http://intranet:8080/start";

    void startOnServer() {
        // The file holds one address ending in CR LF, the same form the recovery tests expect the
        // program to write back.
        writeFile(std::string(kStart) + "\r\n");
        start();
        expectRunning();
        // ASSERT inside a helper only returns from the helper, so a failure here still lets the
        // calling test run on, where its later checks fail as well.
        ASSERT_EQ(viewAddress(), kStart);
        // Clearing here hides the start page's own navigate and event lines from
        // expectPageUntouched, which would otherwise find them and report a touched page.
        host().clearTrace();
    }
    // Nothing reached the view, no failure was told, no dialog came up.
    void expectPageUntouched() {
        expectRunning();
        EXPECT_EQ(viewAddress(), kStart) << traceText();
        // Each check looks for a trace line prefix written by the host. Empty probes show that no
        // failure handling began.
        EXPECT_TRUE(linesStartingWith("event started ").empty()) << traceText();
        EXPECT_TRUE(linesStartingWith("navigate ").empty()) << traceText();
        EXPECT_TRUE(linesStartingWith("load Dialog").empty()) << traceText();
        EXPECT_TRUE(host().probes().empty()) << traceText();
    }
};

TEST_F(Links, AClickToAnotherSiteGoesToTheBrowserAndThePageStays) {
    startOnServer();
    // NavigationStart::User marks a click. The same foreign address started by the page itself
    // stays in the view, as the script test below shows.
    host().follow("Form1", "WebBrowser1", "https://www.example.org/news?id=7", NavigationStart::User);
    host().runUntilIdle();
    EXPECT_EQ(host().handedToDesktop(), (std::vector<std::string>{"https://www.example.org/news?id=7"}));
    expectPageUntouched();
    EXPECT_FALSE(window("Form1")->bar("MessageBar")) << traceText();
}

TEST_F(Links, AClickWithinTheServerStaysInside) {
    startOnServer();
    // Same scheme, host and port as kStart, so the view follows it and the engine's finish event
    // appears in the trace.
    host().follow("Form1", "WebBrowser1", "http://intranet:8080/orders/7", NavigationStart::User);
    host().runUntilIdle();
    expectRunning();
    EXPECT_TRUE(host().handedToDesktop().empty());
    EXPECT_EQ(viewAddress(), "http://intranet:8080/orders/7");
    EXPECT_TRUE(traced("event finished Form1.WebBrowser1 http://intranet:8080/orders/7")) << traceText();
}

TEST_F(Links, ANewWindowOpensInsideOnlyForTheServersPages) {
    startOnServer();
    // Both requests are made before the host runs, so each one is sorted on its own: the server's
    // page becomes the only popup, and the foreign one goes only to the desktop.
    host().openWindow("Form1", "WebBrowser1", "http://intranet:8080/print/7");
    host().openWindow("Form1", "WebBrowser1", "https://maps.example/?q=office");
    host().runUntilIdle();
    EXPECT_EQ(host().popups(), (std::vector<std::string>{"http://intranet:8080/print/7"}));
    EXPECT_EQ(host().handedToDesktop(), (std::vector<std::string>{"https://maps.example/?q=office"}));
    expectPageUntouched();
}

// A sign-in provider on another site: the server sends the browser there and it sends it back.
TEST_F(Links, ASignInRedirectedThroughAnotherSiteAndBackStaysInside) {
    // The sign-in page redirects off-site and the off-site page redirects back. The trace must
    // show that hop, and nothing may reach the desktop.
    host().setNetwork([](std::string_view address) {
        if (address == "http://intranet:8080/signin")
            return Answer::redirect("https://login.example/authorize?client=tovel");
        if (address == "https://login.example/authorize?client=tovel")
            return Answer::redirect("http://intranet:8080/signin/done?code=abc");
        // Every other address, kStart included, gets a plain answer.
        return Answer::respond();
    });
    startOnServer();
    host().follow("Form1", "WebBrowser1", "http://intranet:8080/signin", NavigationStart::User);
    host().runUntilIdle();
    expectRunning();
    EXPECT_TRUE(host().handedToDesktop().empty()) << traceText();
    EXPECT_TRUE(
        traced("redirect https://login.example/authorize?client=tovel -> "
               "http://intranet:8080/signin/done?code=abc"))
        << traceText();
    EXPECT_EQ(viewAddress(), "http://intranet:8080/signin/done?code=abc");
    EXPECT_TRUE(traced("event finished Form1.WebBrowser1 http://intranet:8080/signin/done?code=abc"))
        << traceText();
}

TEST_F(Links, AScriptThatGoesToAnotherSiteByItselfStaysInside) {
    startOnServer();
    // NavigationStart::Page means the page navigated by itself, so a foreign origin is still kept
    // in the view.
    host().follow("Form1", "WebBrowser1", "https://login.example/authorize", NavigationStart::Page);
    host().runUntilIdle();
    expectRunning();
    EXPECT_TRUE(host().handedToDesktop().empty());
    EXPECT_EQ(viewAddress(), "https://login.example/authorize");
}

// A form sent to another site by GET leaves like a link; one that sends data (POST) stays, since
// the browser would get the address without what the form sends.
TEST_F(Links, AFormSentElsewhereByGetLeavesByPostStays) {
    startOnServer();
    // A user-started form submission with no request body is handled like a link to another site.
    host().follow("Form1", "WebBrowser1", "https://search.example/?q=tovel", NavigationStart::User,
                  host::NavigationKind::FormSubmission);
    host().runUntilIdle();
    EXPECT_EQ(host().handedToDesktop(), (std::vector<std::string>{"https://search.example/?q=tovel"}));
    expectPageUntouched();
    // RequestBody::Sent marks a form that sends data. It stays in the view, so the hand-off list
    // still holds only the earlier GET, hence size 1.
    host().follow("Form1", "WebBrowser1", "https://login.example/post", NavigationStart::User,
                  host::NavigationKind::FormSubmission, host::RequestBody::Sent);
    host().runUntilIdle();
    EXPECT_EQ(viewAddress(), "https://login.example/post") << traceText();
    EXPECT_EQ(host().handedToDesktop().size(), 1u);
}

TEST_F(Links, TheAdministratorsExtraSitesOpenInside) {
    {
        // The file mixes a comment line, a bare origin, a line that is no address, and an origin
        // with a port and a trailing slash. The inner braces close the stream so the file is
        // complete before start reads it.
        std::ofstream out(folder_ / "inside-origins");
        out << "# the document server\nhttps://docs.intranet\nnot a site\nhttp://wiki.intranet:81/\n";
    }
    // Standard error is captured around the start, which is where the inside-origins file is read
    // and its bad line reported.
    testing::internal::CaptureStderr();
    startOnServer();
    const std::string said = testing::internal::GetCapturedStderr();
    host().follow("Form1", "WebBrowser1", "https://docs.intranet/handbook.pdf", NavigationStart::User);
    host().openWindow("Form1", "WebBrowser1", "http://wiki.intranet:81/Main");
    host().follow("Form1", "WebBrowser1", "http://wiki.intranet/Main", NavigationStart::User);
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(viewAddress(), "https://docs.intranet/handbook.pdf");
    EXPECT_EQ(host().popups(), (std::vector<std::string>{"http://wiki.intranet:81/Main"}));
    // Another port of a listed site is another site.
    EXPECT_EQ(host().handedToDesktop(), (std::vector<std::string>{"http://wiki.intranet/Main"}));
    // The bad line is named once, with where it stands.
    EXPECT_NE(said.find("inside-origins: line 3, \"not a site\", is left out"), std::string::npos) << said;
    EXPECT_EQ(said.find("line 3"), said.rfind("line 3")) << said;
}

TEST_F(Links, AMailLinkGoesToTheMailProgramNeverAFailure) {
    startOnServer();
    host().follow("Form1", "WebBrowser1", "mailto:ana@example.org?subject=Order%207", NavigationStart::User);
    // A page that sends itself to the phone program without a click.
    host().follow("Form1", "WebBrowser1", "tel:+4930123", NavigationStart::Page);
    host().runUntilIdle();
    EXPECT_EQ(host().handedToDesktop(),
              (std::vector<std::string>{"mailto:ana@example.org?subject=Order%207", "tel:+4930123"}));
    expectPageUntouched();
    EXPECT_FALSE(window("Form1")->bar("MessageBar"));
    // Nothing is watched for them: no failure arrives later.
    host().advanceTime(std::chrono::seconds(60));
    expectPageUntouched();
}

TEST_F(Links, AnAddressNoProgramOpensIsSaidInTheBarAndThePageStays) {
    startOnServer();
    // The desktop claims every address except those beginning with tel:. rfind with position 0
    // tests only the prefix.
    host().setDesktopPrograms([](std::string_view address) { return address.rfind("tel:", 0) != 0; });
    host().follow("Form1", "WebBrowser1", "tel:+4930123", NavigationStart::User);
    host().runUntilIdle();
    expectPageUntouched();
    const auto bar = window("Form1")->bar("MessageBar");
    ASSERT_TRUE(bar) << traceText();
    EXPECT_EQ(bar->message, "No program on this computer opens tel:+4930123.");
    EXPECT_EQ(bar->action, "OK");
}

TEST_F(Links, AFileDroppedOnThePageGoesNowhere) {
    startOnServer();
    // A file address started by the page is refused outright: it is traced, and neither shown nor
    // handed on.
    host().follow("Form1", "WebBrowser1", "file:///home/ana/Order%207.pdf", NavigationStart::Page);
    host().runUntilIdle();
    EXPECT_TRUE(traced("refused file:///home/ana/Order%207.pdf")) << traceText();
    EXPECT_TRUE(host().handedToDesktop().empty());
    expectPageUntouched();
}
