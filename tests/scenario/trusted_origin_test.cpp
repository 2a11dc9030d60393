#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

using testsupport::ProgramTest;

// Which server's pages the program trusts with notifications and the devices: the one whose
// address the run uses, told to the host before that server's page starts to load.
class TrustedServer : public ProgramTest {
protected:
    // The origins trusted so far, in order, each followed by the navigation right after it.
    std::vector<std::string> trustThenNavigation() const {
        std::vector<std::string> lines;
        const auto& trace = host_->trace();
        for (size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].rfind("trust-origin ", 0) != 0) continue;
            lines.push_back(trace[i]);
            for (size_t j = i + 1; j < trace.size(); ++j)
                if (trace[j].rfind("navigate Form1.WebBrowser1 ", 0) == 0) {
                    lines.push_back(trace[j]);
                    break;
                }
        }
        return lines;
    }
};

TEST_F(TrustedServer, TheStoredServerIsTrustedBeforeItsPageOpens) {
    writeFile("http://Intranet.Example:8080/app/start?x=1\r\n");
    start();
    expectRunning();
    EXPECT_EQ(trustThenNavigation(),
              (std::vector<std::string>{
                  "trust-origin http://intranet.example:8080",
                  "navigate Form1.WebBrowser1 http://Intranet.Example:8080/app/start?x=1",
              }))
        << traceText();
}

TEST_F(TrustedServer, FirstRunTrustsTheAddressJustStored) {
    host().typeText("Dialog", "Text1", "https://mine/");
    host().pressKey("Dialog", "Text1", 13);
    start();
    expectRunning();
    EXPECT_EQ(host().trustedOrigin(), "https://mine") << traceText();
    // Nothing was trusted before the user chose the server: the blank page trusts nobody.
    const auto trusts = linesStartingWith("trust-origin ");
    ASSERT_FALSE(trusts.empty());
    EXPECT_EQ(trusts.front(), "https://mine") << traceText();
    EXPECT_LT(positionOf("navigate Form1.WebBrowser1 about:blank"), positionOf("trust-origin https://mine"));
}

TEST_F(TrustedServer, ANewAddressCommittedInTheDialogMovesTheTrustBeforeItOpens) {
    writeFile("http://old:8080/\r\n");
    start();
    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().typeText("Dialog", "Text1", "http://new:9090/home");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    expectRunning();
    EXPECT_EQ(trustThenNavigation(),
              (std::vector<std::string>{
                  "trust-origin http://old:8080", "navigate Form1.WebBrowser1 http://old:8080/",
                  "trust-origin http://new:9090", "navigate Form1.WebBrowser1 http://new:9090/home"}))
        << traceText();
}

TEST_F(TrustedServer, AnAddressThatIsNoWebServerTrustsNobody) {
    writeFile("ftp://files.example/\r\n");
    start();
    expectRunning();
    EXPECT_TRUE(traced("trust-origin ")) << traceText();
    EXPECT_EQ(host().trustedOrigin(), "");
}

// An address the user opens without saving it (the file may not be written) is the server of
// this run, and so the trusted one.
TEST_F(TrustedServer, AnAddressOpenedWithoutSavingIsTrustedForTheRun) {
    writeFile("http://down:8080/start\r\n");
    std::filesystem::permissions(filePath(), std::filesystem::perms(0444));
    host().failNavigations(
        [](std::string_view address) { return address.find("down") != std::string_view::npos; });
    start();
    host().typeText("Dialog", "Text1", "http://up:9000/start");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    std::filesystem::permissions(filePath(), std::filesystem::perms(0644));
    expectRunning();
    ASSERT_EQ(host().messages().size(), 1u) << traceText();
    EXPECT_EQ(viewAddress(), "http://up:9000/start");
    EXPECT_EQ(host().trustedOrigin(), "http://up:9000") << traceText();
}

// The Kerberos sites reach the engine before the first page loads (it reads them once), and
// follow a new server committed in the dialog before its page opens.
TEST_F(TrustedServer, KerberosIsAllowedForTheServerAndTheAdministratorsSitesBeforeThePageOpens) {
    writeFile("http://Tovel:8080/app\r\n");
    {
        std::ofstream out(folder_ / "inside-origins");
        out << "https://login.example/\nhttp://docs\n";
    }
    start();
    expectRunning();
    EXPECT_EQ(host().kerberosSites(), "https://login.example:443,http://docs:80,http://tovel:8080");
    const long sitesTold =
        positionOf("kerberos-sites https://login.example:443,http://docs:80,http://tovel:8080");
    ASSERT_GE(sitesTold, 0) << traceText();
    EXPECT_LT(sitesTold, positionOf("navigate Form1.WebBrowser1 http://Tovel:8080/app")) << traceText();

    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().typeText("Dialog", "Text1", "http://new:9090/home");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    EXPECT_EQ(host().kerberosSites(), "https://login.example:443,http://docs:80,http://new:9090");
    const long newSitesTold =
        positionOf("kerberos-sites https://login.example:443,http://docs:80,http://new:9090");
    ASSERT_GE(newSitesTold, 0) << traceText();
    EXPECT_LT(newSitesTold, positionOf("navigate Form1.WebBrowser1 http://new:9090/home")) << traceText();
}
