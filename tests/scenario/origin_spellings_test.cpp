#include "tests/support/origin_spellings.h"

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

using host::FailureReason;
using host::headless::Answer;
using testsupport::kOriginSpellings;
using testsupport::OriginSpellingCase;

namespace testsupport {
void PrintTo(const OriginSpellingCase& c, std::ostream* os) { *os << c.what << ": " << c.address; }
}  // namespace testsupport

namespace {

// The server's address written in any of the ways an administrator might write it: the program
// asks the host which origin that is, as the engine spells it, and so agrees with the engine on
// which pages are the server's.
class OriginSpelling : public testsupport::ScriptedNetworkTest,
                       public testing::WithParamInterface<OriginSpellingCase> {
protected:
    void SetUp() override { host().setOriginSpellings(testsupport::OriginSpellingTable()); }
};

TEST_P(OriginSpelling, TheServerIsTrustedAndKnownByTheEnginesSpellingOfItsOrigin) {
    const OriginSpellingCase& row = GetParam();
    writeFile(std::string(row.address) + "\r\n");
    start();
    expectRunning();
    EXPECT_EQ(host().trustedOrigin(), row.origin) << traceText();
    EXPECT_TRUE(host().kerberosSites().starts_with(row.origin)) << host().kerberosSites();
}

// After an outage, the page that failed is opened again when it is the server's, however the
// server's address is written in the file; the engine reports the page in its own spelling.
TEST_P(OriginSpelling, AfterAnOutageTheFailedPageOfTheServerReopens) {
    const OriginSpellingCase& row = GetParam();
    const std::string failedPage = std::string(row.origin) + "/orders/7";
    writeFile(std::string(row.address) + "\r\n");
    start();
    ASSERT_EQ(viewAddress(), row.address);
    everyRequest(Answer::fail(FailureReason::ConnectionRefused));
    host().pageNavigates("Form1", "WebBrowser1", failedPage);
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    host().clearTrace();

    everyRequest(Answer::respond());
    host().advanceTime(std::chrono::seconds(2));
    expectRunning();
    EXPECT_EQ(window("Dialog"), nullptr) << traceText();
    EXPECT_EQ(navigations(), std::vector<std::string>{failedPage}) << traceText();
    EXPECT_EQ(viewAddress(), failedPage);
}

INSTANTIATE_TEST_SUITE_P(Table, OriginSpelling, testing::ValuesIn(kOriginSpellings),
                         [](const testing::TestParamInfo<OriginSpellingCase>& info) {
                             return info.param.what;
                         });

}  // namespace
