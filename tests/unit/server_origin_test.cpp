#include "app/server_origin.h"

#include <gtest/gtest.h>

#include <optional>

using app::OriginOf;
using app::SameServer;
using app::ServerOrigin;

struct OriginCase {
    const char* address;
    std::optional<ServerOrigin> origin;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class OriginOfTest : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginOfTest, TakesSchemeHostAndPort) {
    const auto origin = OriginOf(GetParam().address);
    ASSERT_EQ(origin.has_value(), GetParam().origin.has_value()) << GetParam().address;
    if (!origin) return;
    EXPECT_EQ(origin->scheme, GetParam().origin->scheme);
    EXPECT_EQ(origin->host, GetParam().origin->host);
    EXPECT_EQ(origin->port, GetParam().origin->port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OriginOfTest,
    testing::Values(OriginCase{"http://srv:8080/orders/7?x=1#top", ServerOrigin{"http", "srv", 8080}},
                    OriginCase{"http://srv", ServerOrigin{"http", "srv", 80}},
                    OriginCase{"https://srv/", ServerOrigin{"https", "srv", 443}},
                    OriginCase{"HTTPS://SRV.Example:8443", ServerOrigin{"https", "srv.example", 8443}},
                    OriginCase{"http://user:pw@srv:81/", ServerOrigin{"http", "srv", 81}},
                    OriginCase{"http://srv:8080@evil/", ServerOrigin{"http", "evil", 80}},
                    OriginCase{"http://user@name:pw@srv:81/", ServerOrigin{"http", "srv", 81}},
                    OriginCase{"http://srv?next=@evil", ServerOrigin{"http", "srv", 80}},
                    OriginCase{"http://[::1]:8080/app", ServerOrigin{"http", "[::1]", 8080}},
                    OriginCase{"https://[FE80::1]/", ServerOrigin{"https", "[fe80::1]", 443}},
                    OriginCase{" \thttp://srv/ \r\n", ServerOrigin{"http", "srv", 80}},
                    OriginCase{"srv:8080/app", std::nullopt}, OriginCase{"//srv/app", std::nullopt},
                    OriginCase{"://srv", std::nullopt}, OriginCase{"http://", std::nullopt},
                    OriginCase{"http://:8080/", std::nullopt}, OriginCase{"http://[::1/", std::nullopt},
                    OriginCase{"http://[::1]x/", std::nullopt}, OriginCase{"http://srv:8o/", std::nullopt},
                    OriginCase{"", std::nullopt}),
    [](const testing::TestParamInfo<OriginCase>& info) { return "case_" + std::to_string(info.index); });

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
    EXPECT_EQ(app::TrustedOrigin(GetParam().address), GetParam().origin);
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
