#include "host/gtk/engine_origin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/link_policy.h"
#include "tests/support/origin_spellings.h"

// The inside/outside rule with origins spelled by the engine itself, as the program compares
// them: the server is http://Intranet.Example:8080 or one of the other spellings below.
namespace {

struct OriginCase {
    const char* server;
    const char* link;
    host::LinkDestination expected;
    const char* what;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.what << ": " << c.link; }

class EngineOriginRule : public testing::TestWithParam<OriginCase> {};

TEST_P(EngineOriginRule, AClickedLinkIsInsideOnlyOnTheServersOrigin) {
    const OriginCase& c = GetParam();
    const std::set<std::string, std::less<>> inside = {host::gtk::EngineOrigin(c.server)};
    EXPECT_EQ(host::WhereLinkGoes(c.link, host::NavigationStart::User, host::RequestBody::Empty, inside,
                                  host::gtk::EngineOrigin),
              c.expected)
        << c.what << ": server spelled " << *inside.begin() << ", link " << host::gtk::EngineOrigin(c.link);
}

// NOLINTBEGIN(readability-identifier-naming): the enumerators' own names, short for the table
constexpr auto Inside = host::LinkDestination::Inside;
constexpr auto Desktop = host::LinkDestination::Desktop;
// NOLINTEND(readability-identifier-naming)
constexpr const char* kServer = "http://intranet.example:8080/app/start";

INSTANTIATE_TEST_SUITE_P(
    Table, EngineOriginRule,
    testing::Values(
        OriginCase{kServer, "http://intranet.example:8080/orders/7?x=1#a", Inside, "another page"},
        OriginCase{kServer, "http://intranet.example:8081/", Desktop, "another port"},
        OriginCase{kServer, "https://intranet.example:8080/", Desktop, "another scheme"},
        OriginCase{kServer, "http://ana:secret@intranet.example:8080/x", Inside, "userinfo dropped"},
        OriginCase{kServer, "http://intranet.example:8080@evil.example/", Desktop,
                   "userinfo that looks like a host"},
        OriginCase{kServer, "HTTP://INTRANET.Example:8080/X", Inside, "upper case"},
        OriginCase{kServer, "http://intranet.example.:8080/", Desktop, "trailing dot is another host"},
        OriginCase{"http://intranet:80/", "http://intranet/x", Inside, "default port written out"},
        OriginCase{"http://b\u00fccher.example/", "http://xn--bcher-kva.example/a", Inside,
                   "IDN as punycode"},
        OriginCase{"http://xn--bcher-kva.example/", "http://B\u00dcCHER.example/a", Inside, "IDN upper case"},
        OriginCase{"http://b\u00fccher.example/", "http://bucher.example/", Desktop, "IDN look-alike"},
        OriginCase{"http://[::1]:8080/", "http://[0:0:0:0:0:0:0:1]:8080/x", Inside, "IPv6 written out"},
        OriginCase{"http://[::1]:8080/", "http://[::2]:8080/", Desktop, "another IPv6 address"},
        OriginCase{"http://[FD00::A]/", "http://[fd00::a]/", Inside, "IPv6 upper case"},
        OriginCase{"http://127.0.0.1:8080/", "http://127.0.0.2:8080/", Desktop, "another loopback address"},
        OriginCase{"http://127.0.0.1:8080/", "http://localhost:8080/", Desktop,
                   "a name for the same address"}),
    [](const testing::TestParamInfo<OriginCase>& info) { return "case_" + std::to_string(info.index); });

// The answers the scenario tests give the headless host are the engine's own.
class EngineSpelling : public testing::TestWithParam<testsupport::OriginSpellingCase> {};

TEST_P(EngineSpelling, IsWhatTheHeadlessHostIsToldItIs) {
    EXPECT_EQ(host::gtk::EngineOrigin(GetParam().address), GetParam().origin) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Table, EngineSpelling, testing::ValuesIn(testsupport::kOriginSpellings),
                         [](const testing::TestParamInfo<testsupport::OriginSpellingCase>& info) {
                             return info.param.what;
                         });

TEST(EngineOrigin, AnAddressWithoutOneIsNull) {
    EXPECT_EQ(host::gtk::EngineOrigin("mailto:ana@example.org"), "null");
    EXPECT_EQ(host::gtk::EngineOrigin(""), "null");
    EXPECT_EQ(host::gtk::EngineOrigin("https://docs.example/x"), "https://docs.example");
}

}  // namespace
