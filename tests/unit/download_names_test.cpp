#include "host/download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using host::DecodeServerFileName;
using host::FitFileName;
using host::NumberedFileName;
using host::PartialFileName;
using host::SafeFileName;
using host::UniqueFileName;

std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

bool validUtf8(const std::string& text) {
    // The decoder's own check is what is tested; this one leans on the standard conversion.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

struct FitCase {
    std::string name;
    std::size_t maxBytes;
    std::string expected;
};

class FitFileNameTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitFileNameTest, CutsTheStemAndKeepsTheExtension) {
    const std::string fitted = FitFileName(GetParam().name, GetParam().maxBytes);
    EXPECT_EQ(fitted, GetParam().expected);
    EXPECT_LE(fitted.size(), GetParam().maxBytes);
    EXPECT_TRUE(validUtf8(fitted));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitFileNameTest,
    testing::Values(FitCase{"report.csv", 255, "report.csv"}, FitCase{"report.csv", 10, "report.csv"},
                    FitCase{"report.csv", 8, "repo.csv"}, FitCase{"archive.tar.gz", 9, "archiv.gz"},
                    FitCase{"no-extension-at-all", 8, "no-exten"}, FitCase{".hidden", 4, ".hid"},
                    // an "extension" longer than any type is part of the name
                    FitCase{"a." + repeated("x", 30), 10, "a.xxxxxxxx"},
                    // "ä" is two bytes: never cut in half
                    FitCase{repeated("\xc3\xa4", 5) + ".pdf", 9, "\xc3\xa4\xc3\xa4.pdf"},
                    FitCase{repeated("\xc3\xa4", 5) + ".pdf", 10, "\xc3\xa4\xc3\xa4\xc3\xa4.pdf"},
                    FitCase{repeated("x", 300) + ".xlsx", 255, repeated("x", 250) + ".xlsx"}));

struct NumberedCase {
    std::string name;
    int copy;
    std::size_t maxBytes;
    std::string expected;
};

class NumberedFileNameTest : public testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedFileNameTest, NumbersBeforeTheExtension) {
    const std::string numbered = NumberedFileName(GetParam().name, GetParam().copy, GetParam().maxBytes);
    EXPECT_EQ(numbered, GetParam().expected);
    EXPECT_LE(numbered.size(), GetParam().maxBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberedFileNameTest,
    testing::Values(NumberedCase{"report.csv", 1, 255, "report.csv"},
                    NumberedCase{"report.csv", 2, 255, "report (2).csv"},
                    NumberedCase{"report", 12, 255, "report (12)"},
                    NumberedCase{"Bericht M\xc3\xa4rz.pdf", 3, 255, "Bericht M\xc3\xa4rz (3).pdf"},
                    NumberedCase{"report.csv", 2, 11, "rep (2).csv"},
                    NumberedCase{repeated("y", 255 - 4) + ".csv", 2, 255, repeated("y", 247) + " (2).csv"}));

TEST(UniqueFileName, TakesTheFirstNumberNotTaken) {
    const std::set<std::string> taken{"report.csv", "report (2).csv", "report (4).csv", "other.csv"};
    const auto isTaken = [&](const std::string& name) { return taken.count(name) > 0; };
    EXPECT_EQ(UniqueFileName("report.csv", isTaken), "report (3).csv");
    EXPECT_EQ(UniqueFileName("fresh.csv", isTaken), "fresh.csv");
    EXPECT_EQ(UniqueFileName("other.csv", isTaken), "other (2).csv");
}

TEST(UniqueFileName, StaysWithinTheLimitForLongNames) {
    const std::string longName = repeated("z", 251) + ".pdf";  // 255 bytes
    std::set<std::string> taken{longName};
    const std::string unique =
        UniqueFileName(longName, [&](const std::string& name) { return taken.count(name) > 0; });
    EXPECT_EQ(unique, repeated("z", 247) + " (2).pdf");
}

struct PartialCase {
    std::size_t nameBytes;
};

class PartialFileNameTest : public testing::TestWithParam<PartialCase> {};

// The partial name and the engine's temporary name beside it must both be creatable, whatever
// the final name's length up to the limit.
TEST_P(PartialFileNameTest, LeavesRoomForTheEnginesSuffix) {
    const std::string name = repeated("n", static_cast<int>(GetParam().nameBytes) - 4) + ".bin";
    const std::string partial = PartialFileName(name, "0a1b2c3d", ".wkdownload");
    EXPECT_LE(partial.size() + std::string(".wkdownload").size(), host::kMostFileNameBytes);
    EXPECT_EQ(partial.front(), '.');
    EXPECT_TRUE(partial.ends_with(".0a1b2c3d.part")) << partial;
    if (GetParam().nameBytes <= 229) {
        EXPECT_EQ(partial, "." + name + ".0a1b2c3d.part");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PartialFileNameTest,
                         testing::Values(PartialCase{10}, PartialCase{229}, PartialCase{230},
                                         PartialCase{240}, PartialCase{241}, PartialCase{250},
                                         PartialCase{255}));

struct DecodeCase {
    std::string bytes;
    std::string expected;
};

class DecodeServerFileNameTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeServerFileNameTest, ReadsLatin1WhenNotUtf8) {
    EXPECT_EQ(DecodeServerFileName(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeServerFileNameTest,
    testing::Values(DecodeCase{"report.csv", "report.csv"},
                    DecodeCase{"Bericht M\xe4rz.pdf", "Bericht M\xc3\xa4rz.pdf"},      // ISO-8859-1
                    DecodeCase{"Bericht M\xc3\xa4rz.pdf", "Bericht M\xc3\xa4rz.pdf"},  // UTF-8 already
                    DecodeCase{"Gr\xfc\xdf"
                               "e.txt",
                               "Gr\xc3\xbc\xc3\x9f"
                               "e.txt"},
                    DecodeCase{"\xc3", "\xc3\x83"},  // a cut UTF-8 sequence is Latin-1
                    DecodeCase{"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate is not UTF-8
                    DecodeCase{"\xc0\xaf", "\xc3\x80\xc2\xaf"}));            // nor an overlong form

struct SafeCase {
    std::string name;
    std::string expected;
};

class SafeFileNameTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeFileNameTest, OffersOnlyPlainNames) {
    EXPECT_EQ(SafeFileName(GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeFileNameTest,
                         testing::Values(SafeCase{"report.csv", "report.csv"}, SafeCase{"", "download"},
                                         SafeCase{"..", "download"},
                                         SafeCase{"../../etc/passwd", "_.._etc_passwd"},
                                         SafeCase{".bashrc", "bashrc"}, SafeCase{"a\nb\tc.txt", "a_b_c.txt"},
                                         SafeCase{"  spaced.txt  ", "spaced.txt"},
                                         SafeCase{repeated("q", 300) + ".doc", repeated("q", 251) + ".doc"}));

}  // namespace

namespace {

using host::FileNameInResponseHead;

struct HeadCase {
    std::string head;
    std::optional<std::string> expected;
};

class FileNameInResponseHeadTest : public testing::TestWithParam<HeadCase> {};

TEST_P(FileNameInResponseHeadTest, FindsTheBytesAsSent) {
    EXPECT_EQ(FileNameInResponseHead(GetParam().head), GetParam().expected);
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameInResponseHeadTest,
    testing::Values(
        HeadCase{kOk + "Content-Disposition: attachment; filename=\"Bericht M\xe4rz.pdf\"\r\n\r\n",
                 "Bericht M\xe4rz.pdf"},
        HeadCase{kOk + "content-disposition: attachment;filename=plain.txt ; size=3\r\n\r\n", "plain.txt"},
        HeadCase{kOk + "Content-Disposition: attachment; filename=\"a \\\"quoted\\\" name.txt\"\r\n\r\n",
                 "a \"quoted\" name.txt"},
        HeadCase{kOk + "Content-Disposition: attachment; filename*=UTF-8''M%C3%A4rz.pdf; "
                       "filename=\"M\xe4rz.pdf\"\r\n\r\n",
                 std::nullopt},
        HeadCase{kOk + "Content-Disposition: attachment; myfilename=\"x.txt\"\r\n\r\n", std::nullopt},
        HeadCase{kOk + "Content-Disposition: attachment\r\n\r\n", std::nullopt},
        HeadCase{kOk + "\r\n", std::nullopt},
        HeadCase{"HTTP/1.1 404 Not Found\r\nContent-Disposition: attachment; filename=\"x.txt\"\r\n\r\n",
                 std::nullopt},
        HeadCase{"garbage", std::nullopt}, HeadCase{"", std::nullopt}));

}  // namespace
