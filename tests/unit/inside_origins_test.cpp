#include "app/inside_origins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using app::ParseInsideOrigins;
using app::ReadInsideOrigins;

TEST(InsideOrigins, OneOriginALineCommentsAndBlankLinesIgnored) {
    const auto list = ParseInsideOrigins(
        "# the document server and the sign-in provider\r\n"
        "https://docs.example\r\n"
        "\n"
        "  http://wiki.intranet:8080/  \n"
        "HTTPS://Login.Example:8443\n"
        "http://[fd00::5]:81");
    EXPECT_EQ(list.origins, (std::vector<std::string>{"https://docs.example", "http://wiki.intranet:8080/",
                                                      "HTTPS://Login.Example:8443", "http://[fd00::5]:81"}));
    EXPECT_TRUE(list.skipped.empty());
}

struct BadLine {
    const char* line;
    const char* why;  // part of the sentence that names it
};

class InsideOriginsBadLine : public testing::TestWithParam<BadLine> {};

TEST_P(InsideOriginsBadLine, IsSkippedAndNamedWithItsNumber) {
    const auto list =
        ParseInsideOrigins(std::string("https://docs.example\n") + GetParam().line + "\nhttp://b\n");
    EXPECT_EQ(list.origins, (std::vector<std::string>{"https://docs.example", "http://b"}));
    ASSERT_EQ(list.skipped.size(), 1u);
    EXPECT_EQ(list.skipped[0].rfind("line 2, ", 0), 0u) << list.skipped[0];
    EXPECT_NE(list.skipped[0].find(GetParam().why), std::string::npos) << list.skipped[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, InsideOriginsBadLine,
    testing::Values(BadLine{"docs.example", "http:// or https://"}, BadLine{"ftp://files.example", "http://"},
                    BadLine{"https:/docs.example", "http://"}, BadLine{"https://", "names no server"},
                    BadLine{"https://docs.example:99999", "65535"},
                    BadLine{"https://docs.example/manual", "without a path"},
                    BadLine{"https://docs.example?x=1", "without a path"},
                    BadLine{"https://docs example", "space"}),
    [](const testing::TestParamInfo<BadLine>& info) { return "case_" + std::to_string(info.index); });

TEST(InsideOrigins, AMissingOrUnreadableListIsNoList) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("rozidarude-inside-" + std::to_string(::getpid()));
    fs::create_directories(folder / "a-folder");
    EXPECT_TRUE(ReadInsideOrigins((folder / "missing").string()).origins.empty());
    EXPECT_TRUE(ReadInsideOrigins((folder / "a-folder").string()).origins.empty());
    {
        std::ofstream out(folder / "list");
        out << "https://docs.example\n";
    }
    EXPECT_EQ(ReadInsideOrigins((folder / "list").string()).origins,
              (std::vector<std::string>{"https://docs.example"}));
    fs::remove_all(folder);
}
