#include "app/server_origin.h"

#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "host/link_policy.h"

// What counts as one server, with origins spelled as the headless host spells them when no
// test says otherwise (host::SimpleOrigin): the program's own rules on top of the host's answer.
namespace {

host::headless::HeadlessHost& Spelling() {
    static host::headless::HeadlessHost host("/nonexistent");
    return host;
}

bool SameServer(std::string_view a, std::string_view b) { return app::SameServer(Spelling(), a, b); }

}  // namespace

struct SimpleSpellingCase {
    const char* address;
    const char* origin;
};

void PrintTo(const SimpleSpellingCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class SimpleSpellingTest : public testing::TestWithParam<SimpleSpellingCase> {};

TEST_P(SimpleSpellingTest, TakesSchemeHostAndPort) {
    EXPECT_EQ(host::SimpleOrigin(GetParam().address), GetParam().origin);
    EXPECT_EQ(Spelling().OriginOf(GetParam().address).value_or("null"), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimpleSpellingTest,
    testing::Values(SimpleSpellingCase{"http://srv:8080/orders/7?x=1#top", "http://srv:8080"},
                    SimpleSpellingCase{"http://srv", "http://srv"},
                    SimpleSpellingCase{"https://srv/", "https://srv"},
                    SimpleSpellingCase{"HTTPS://SRV.Example:8443", "https://srv.example:8443"},
                    SimpleSpellingCase{"http://user:pw@srv:81/", "http://srv:81"},
                    SimpleSpellingCase{"http://srv:8080@evil/", "http://evil"},
                    SimpleSpellingCase{"http://user@name:pw@srv:81/", "http://srv:81"},
                    SimpleSpellingCase{"http://srv?next=@evil", "http://srv"},
                    SimpleSpellingCase{"http://[::1]:8080/app", "http://[::1]:8080"},
                    SimpleSpellingCase{"https://[FE80::1]/", "https://[fe80::1]"},
                    SimpleSpellingCase{" \thttp://srv/ \r\n", "http://srv"},
                    SimpleSpellingCase{"srv:8080/app", "null"}, SimpleSpellingCase{"//srv/app", "null"},
                    SimpleSpellingCase{"://srv", "null"}, SimpleSpellingCase{"http://", "null"},
                    SimpleSpellingCase{"http://:8080/", "null"}, SimpleSpellingCase{"http://[::1/", "null"},
                    SimpleSpellingCase{"http://[::1]x/", "null"},
                    SimpleSpellingCase{"http://srv:8o/", "null"}, SimpleSpellingCase{"", "null"}),
    [](const testing::TestParamInfo<SimpleSpellingCase>& info) {
        return "case_" + std::to_string(info.index);
    });

struct SameServerCase {
    const char* a;
    const char* b;
    bool same;
};

void PrintTo(const SameServerCase& c, std::ostream* os) { *os << '"' << c.a << "\" vs \"" << c.b << '"'; }

class SameServerTest : public testing::TestWithParam<SameServerCase> {};

TEST_P(SameServerTest, ComparesOriginsEitherWayRound) {
    const SameServerCase& c = GetParam();
    EXPECT_EQ(SameServer(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(SameServer(c.b, c.a), c.same) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameServerTest,
    testing::Values(SameServerCase{"http://srv:8080/start", "http://srv:8080/orders/7", true},
                    SameServerCase{"http://srv/", "http://srv:80/x", true},
                    SameServerCase{"https://srv/", "https://srv:443/x", true},
                    SameServerCase{"HTTP://Srv:8080", "http://sRV:8080/", true},
                    SameServerCase{"http://user:pw@srv/", "http://srv/", true},
                    SameServerCase{"http://[::1]/", "http://[::1]:80/a", true},
                    SameServerCase{"http://srv:8080/", "http://srv:9090/", false},
                    SameServerCase{"http://srv/", "https://srv/", false},
                    SameServerCase{"http://srv:443/", "https://srv/", false},
                    SameServerCase{"http://srv/", "http://srv.example/", false},
                    SameServerCase{"http://srv:8080@evil/", "http://srv:8080/", false},
                    SameServerCase{"http://[::1]/", "http://[::2]/", false},
                    SameServerCase{"srv:8080/start", "srv:8080/start", false},
                    SameServerCase{"srv/start", "http://srv/start", false}, SameServerCase{"", "", false}),
    [](const testing::TestParamInfo<SameServerCase>& info) { return "case_" + std::to_string(info.index); });

struct TrustedOriginCase {
    const char* address;
    const char* origin;
};

void PrintTo(const TrustedOriginCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class TrustedOriginTest : public testing::TestWithParam<TrustedOriginCase> {};

// Spelled as the engine spells a page's origin, so that the two compare as text.
TEST_P(TrustedOriginTest, SpellsTheOriginAsPagesDo) {
    EXPECT_EQ(app::TrustedOrigin(Spelling(), GetParam().address), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustedOriginTest,
    testing::Values(TrustedOriginCase{"http://srv:8080/orders/7?x=1#top", "http://srv:8080"},
                    TrustedOriginCase{"http://srv:80/", "http://srv"},
                    TrustedOriginCase{"http://srv", "http://srv"},
                    TrustedOriginCase{"https://srv:443/x", "https://srv"},
                    TrustedOriginCase{"https://srv:80/x", "https://srv:80"},
                    TrustedOriginCase{"HTTP://User:pw@Srv.Example:81/", "http://srv.example:81"},
                    TrustedOriginCase{"http://[::1]:8080/app", "http://[::1]:8080"},
                    TrustedOriginCase{" http://127.0.0.1:5000/ \r\n", "http://127.0.0.1:5000"},
                    TrustedOriginCase{"ftp://srv/", ""}, TrustedOriginCase{"file:///etc/passwd", ""},
                    TrustedOriginCase{"srv:8080", ""}, TrustedOriginCase{"", ""}),
    [](const testing::TestParamInfo<TrustedOriginCase>& info) {
        return "case_" + std::to_string(info.index);
    });
