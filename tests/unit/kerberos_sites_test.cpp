#include "app/kerberos_sites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/link_policy.h"
#include "tests/support/origin_spellings.h"

using app::NegotiateSites;

struct SitesCase {
    std::vector<std::string> addresses;
    const char* expected;
};

class KerberosSites : public testing::TestWithParam<SitesCase> {};

TEST_P(KerberosSites, ListsEachWebSiteOnceWithItsPort) {
    EXPECT_EQ(NegotiateSites(GetParam().addresses, host::SimpleOrigin), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KerberosSites,
    testing::Values(
        // The port the scheme implies is written out, so that no libsoup reads it as "any port".
        SitesCase{{"http://tovel"}, "http://tovel:80"},
        SitesCase{{"https://tovel.example/start?x=1"}, "https://tovel.example:443"},
        SitesCase{{"http://Tovel.Intranet:8080/app/"}, "http://tovel.intranet:8080"},
        SitesCase{{"http://anna@tovel:81/"}, "http://tovel:81"},
        SitesCase{{"http://[fd00::5]:81"}, "http://[fd00::5]:81"},
        // The server first, then the administrator's sites, each once.
        SitesCase{{"http://tovel/app", "https://login.example/", "http://tovel:80/other", "http://docs:8080"},
                  "http://tovel:80,https://login.example:443,http://docs:8080"},
        // The same host on another scheme or port is another site.
        SitesCase{{"http://tovel", "https://tovel", "http://tovel:8080"},
                  "http://tovel:80,https://tovel:443,http://tovel:8080"},
        // What is no web site is left out; nothing left is no value at all.
        SitesCase{{"tovel", "ftp://tovel", "", "http://", "http://tovel:99999"}, ""},
        SitesCase{{"not a url", "http://tovel"}, "http://tovel:80"}, SitesCase{{}, ""}));

// The sites are written as the engine writes the addresses of its requests, which is what libsoup
// compares them with: a server written "http://127.1:8000/" is asked for at 127.0.0.1.
TEST(KerberosSites, AreSpelledAsTheEngineSpellsTheServer) {
    const auto table = testsupport::OriginSpellingTable();
    const auto engine = [&table](std::string_view address) { return table.at(std::string(address)); };
    EXPECT_EQ(NegotiateSites({"http://127.1:8000/", "http://b\u00fccher.example/", "http://[0:0::1]:8080/",
                              "http://0x7f.0.0.1:8000/"},
                             engine),
              "http://127.0.0.1:8000,http://xn--bcher-kva.example:80,http://[::1]:8080");
}
