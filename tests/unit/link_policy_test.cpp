#include "host/link_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using host::LinkDestination;
using host::NavigationStart;
using host::RequestBody;

namespace {

const std::set<std::string, std::less<>> kInside = {"http://intranet:8080", "https://docs.example"};

struct RuleCase {
    const char* address;
    NavigationStart start;
    RequestBody body;
    LinkDestination expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << '"' << c.address << "\" started " << static_cast<int>(c.start);
}

class WhereLinkGoesTest : public testing::TestWithParam<RuleCase> {};

TEST_P(WhereLinkGoesTest, FollowsTheRule) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(host::WhereLinkGoes(c.address, c.start, c.body, kInside, host::SimpleOrigin), c.expected);
}

// NOLINTBEGIN(readability-identifier-naming): the enumerators' own names, short for the tables
constexpr auto User = NavigationStart::User;
constexpr auto NewWindow = NavigationStart::NewWindow;
constexpr auto Page = NavigationStart::Page;
constexpr auto Redirect = NavigationStart::Redirect;
constexpr auto Program = NavigationStart::Program;
constexpr auto None = RequestBody::Empty;
constexpr auto Sent = RequestBody::Sent;
constexpr auto Inside = LinkDestination::Inside;
constexpr auto Desktop = LinkDestination::Desktop;
constexpr auto Nowhere = LinkDestination::Nowhere;
// NOLINTEND(readability-identifier-naming)

INSTANTIATE_TEST_SUITE_P(
    Table, WhereLinkGoesTest,
    testing::Values(
        // The server's own pages and the administrator's sites stay, however they are reached.
        RuleCase{"http://intranet:8080/orders?id=7", User, None, Inside},
        RuleCase{"http://intranet:8080/print", NewWindow, None, Inside},
        RuleCase{"https://docs.example/manual#top", User, None, Inside},
        // Another site the user asks for goes to the browser.
        RuleCase{"https://www.example.org/", User, None, Desktop},
        RuleCase{"https://www.example.org/", NewWindow, None, Desktop},
        RuleCase{"http://intranet:8081/", User, None, Desktop},
        RuleCase{"https://intranet:8080/", User, None, Desktop},
        // ... unless a form sends something there: the browser would get the address alone.
        RuleCase{"https://login.example/post", User, Sent, Inside},
        RuleCase{"https://www.example.org/search?q=x", User, None, Desktop},
        // Redirects and what pages do by themselves stay, so sign-in providers work.
        RuleCase{"https://login.example/authorize", Redirect, None, Inside},
        RuleCase{"https://login.example/authorize", Page, None, Inside},
        // The program's own navigation opens where the user or the administrator said.
        RuleCase{"https://elsewhere.example/", Program, None, Inside},
        RuleCase{"tel:+4930123", Program, None, Inside},
        // Schemes the engine cannot load go to the desktop, whoever starts them.
        RuleCase{"mailto:ana@example.org?subject=Order%207", User, None, Desktop},
        RuleCase{"MAILTO:ana@example.org", User, None, Desktop},
        RuleCase{"tel:+4930123", User, None, Desktop},
        RuleCase{"mailto:ana@example.org", Page, None, Desktop},
        RuleCase{"sip:desk@example.org", Redirect, None, Desktop},
        RuleCase{"tel:+4930123", NewWindow, None, Desktop},
        // The engine's own pages stay in the view.
        RuleCase{"about:blank", User, None, Inside}, RuleCase{"data:text/html,hi", Page, None, Inside},
        RuleCase{"blob:http://intranet:8080/1234", NewWindow, None, Inside},
        // A local file (a file dropped on the page) goes nowhere.
        RuleCase{"file:///home/ana/report.pdf", Page, None, Nowhere},
        RuleCase{"file:///home/ana/report.pdf", User, None, Nowhere},
        RuleCase{"FILE:///etc/passwd", NewWindow, None, Nowhere}),
    [](const testing::TestParamInfo<RuleCase>& info) { return "case_" + std::to_string(info.index); });

struct SpellingCase {
    const char* address;
    const char* origin;
};

class SimpleOriginTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(SimpleOriginTest, SpellsAsTheHeadlessHostDoes) {
    EXPECT_EQ(host::SimpleOrigin(GetParam().address), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimpleOriginTest,
    testing::Values(SpellingCase{"HTTP://Intranet:8080/x", "http://intranet:8080"},
                    SpellingCase{"http://intranet:80/", "http://intranet"},
                    SpellingCase{"https://ana:pw@docs.example:443/", "https://docs.example"},
                    SpellingCase{"http://[::1]:8080/", "http://[::1]:8080"},
                    SpellingCase{"mailto:ana@example.org", "null"}, SpellingCase{"http:///nohost", "null"},
                    SpellingCase{"", "null"}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return "case_" + std::to_string(info.index); });

}  // namespace
