#include "host/http_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using host::Seconds;

struct DeltaCase {
    const char* name;
    std::string text;
    std::optional<Seconds> seconds;
};
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class ParseDeltaSecondsTest : public testing::TestWithParam<DeltaCase> {};

TEST_P(ParseDeltaSecondsTest, ReadsDigitsWithoutOverflow) {
    EXPECT_EQ(host::ParseDeltaSeconds(GetParam().text), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDeltaSecondsTest,
    testing::Values(DeltaCase{"Zero", "0", Seconds(0)}, DeltaCase{"Plain", "120", Seconds(120)},
                    DeltaCase{"SpacesAround", " \t30 ", Seconds(30)},
                    DeltaCase{"LeadingZeros", "0000000000000000000000007", Seconds(7)},
                    DeltaCase{"JustUnderTheLongest", "86399", Seconds(86399)},
                    DeltaCase{"TheLongest", "86400", host::kLongestDelay},
                    DeltaCase{"LongerReadsAsTheLongest", "86401", host::kLongestDelay},
                    DeltaCase{"PastSixtyFourBits", "99999999999999999999", host::kLongestDelay},
                    DeltaCase{"PastSixtyThreeBits", "9223372036854775808", host::kLongestDelay},
                    DeltaCase{"HundredsOfDigits", std::string(400, '9'), host::kLongestDelay},
                    DeltaCase{"Negative", "-5", std::nullopt}, DeltaCase{"Plus", "+5", std::nullopt},
                    DeltaCase{"Fraction", "1.5", std::nullopt}, DeltaCase{"Empty", "", std::nullopt},
                    DeltaCase{"SpacesOnly", "  ", std::nullopt}, DeltaCase{"Hex", "0x10", std::nullopt},
                    DeltaCase{"TrailingWord", "10 seconds", std::nullopt},
                    DeltaCase{"HttpDate", "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
                    DeltaCase{"NulInside",
                              std::string("1\0"
                                          "2",
                                          3),
                              std::nullopt}),
    [](const testing::TestParamInfo<DeltaCase>& info) { return info.param.name; });
