#include "host/certificate_choices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/link_policy.h"
#include "host/site_answers.h"

using host::CertificateChoices;

namespace fs = std::filesystem;

namespace {

const std::string kCard = "pkcs11:model=PKCS%2315;token=Anna%20Card;id=%01;object=Anna;type=cert";
const std::string kSoft = "pkcs11:token=Soft;object=anna;type=cert";

// A folder of the test's own, gone with it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "rz-certificates-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path_); }
    fs::path file() const { return path_ / host::kCertificateChoicesFile; }

private:
    fs::path path_;
};

}  // namespace

TEST(CertificateChoicesFile, KeepsEachOriginsChoiceThroughWritingAndReadingBack) {
    const CertificateChoices choices{{"https://tovel:8443", kCard}, {"https://login.example", kSoft}};
    const std::string content = host::FormatCertificateChoices(choices);
    EXPECT_EQ(content, "https://login.example\t" + kSoft + "\nhttps://tovel:8443\t" + kCard + "\n");
    EXPECT_EQ(host::ParseCertificateChoices(content), choices);
}

TEST(CertificateChoicesFile, NeverWritesWhatWouldNotReadBack) {
    const CertificateChoices choices{{"https://tovel", "not a uri"},        {"https://a\tb", kSoft},
                                     {"https://ok", kSoft + "\nhttps://x"}, {"ftp://files", kSoft},
                                     {"https://tovel/path", kSoft},         {"", kSoft}};
    EXPECT_EQ(host::FormatCertificateChoices(choices), "");
}

struct DamagedCase {
    const char* name;
    std::string content;
    CertificateChoices expected;
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedCertificateChoices : public testing::TestWithParam<DamagedCase> {};

// A damaged file loses the lines that do not read, and keeps the others.
TEST_P(DamagedCertificateChoices, KeepsOnlyTheLinesThatRead) {
    EXPECT_EQ(host::ParseCertificateChoices(GetParam().content), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedCertificateChoices,
    testing::Values(
        DamagedCase{"Empty", "", {}},
        DamagedCase{"CutInTheMiddle",
                    "https://tovel\t" + kCard + "\nhttps://other\tpkcs",
                    {{"https://tovel", kCard}}},
        DamagedCase{"NoTab", "https://tovel " + kCard + "\n", {}},
        DamagedCase{"ExtraField", "https://tovel\t" + kCard + "\tmore\n", {}},
        DamagedCase{"NotAnOrigin", "tovel\t" + kCard + "\nhttps://tovel/x\t" + kCard + "\n", {}},
        DamagedCase{"NotAPkcs11Uri", "https://tovel\tfile:///home/anna/cert.pem\nhttps://b\tpkcs11:\n", {}},
        DamagedCase{"BinaryBytes",
                    std::string("\0\xff\xfe\t\x01\n", 6) + "https://tovel\t" + kSoft + "\n" + "\x80\x81",
                    {{"https://tovel", kSoft}}},
        DamagedCase{"CarriageReturns", "https://tovel\t" + kSoft + "\r\n", {}},
        DamagedCase{"LaterLineWins",
                    "https://tovel\t" + kSoft + "\nhttps://tovel\t" + kCard + "\n",
                    {{"https://tovel", kCard}}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST(CertificateChoicesFile, AMissingFileIsNoChoiceAndNoProblem) {
    Folder folder;
    std::string problem;
    EXPECT_EQ(host::ParseCertificateChoices(host::ReadDataFile(folder.file().string(), problem)),
              CertificateChoices{});
    EXPECT_EQ(problem, "");
}

TEST(CertificateChoicesFile, AFolderInTheFilesPlaceIsNoChoiceAndSaidSo) {
    Folder folder;
    fs::create_directory(folder.file());
    std::string problem;
    EXPECT_EQ(host::ParseCertificateChoices(host::ReadDataFile(folder.file().string(), problem)),
              CertificateChoices{});
    EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
}

TEST(CertificateChoicesFile, AFileOnDiskReadsBack) {
    Folder folder;
    std::ofstream(folder.file()) << host::FormatCertificateChoices({{"https://tovel", kCard}});
    std::string problem;
    EXPECT_EQ(host::ParseCertificateChoices(host::ReadDataFile(folder.file().string(), problem)),
              (CertificateChoices{{"https://tovel", kCard}}));
}

TEST(CertificatePreset, ReadsSitesAndCertificatesAndNamesTheLinesLeftOut) {
    const auto preset = host::ParseCertificatePreset(
        "# The department's card for the order system\n"
        "\n"
        "https://tovel:8443/   " +
            kCard +
            "\n"
            "  http://intranet\t" +
            kSoft +
            "  \r\n"
            "https://tovel/orders " +
            kSoft +
            "\n"
            "https://nocert\n"
            "ftp://files " +
            kSoft +
            "\n"
            "https://badcert /home/anna/cert.pem\n"
            "https://:8443 " +
            kSoft + "\n",
        host::SimpleOrigin);
    // An address with a path counts by its origin: the package writes the server's address.
    EXPECT_EQ(preset.choices,
              (CertificateChoices{
                  {"https://tovel:8443", kCard}, {"http://intranet", kSoft}, {"https://tovel", kSoft}}));
    ASSERT_EQ(preset.skipped.size(), 4u);
    EXPECT_NE(preset.skipped[0].find("line 6"), std::string::npos) << preset.skipped[0];
    EXPECT_NE(preset.skipped[0].find("pkcs11:"), std::string::npos) << preset.skipped[0];
    EXPECT_NE(preset.skipped[1].find("http://"), std::string::npos) << preset.skipped[1];
    EXPECT_NE(preset.skipped[2].find("line 8"), std::string::npos) << preset.skipped[2];
    EXPECT_NE(preset.skipped[3].find("names no server"), std::string::npos) << preset.skipped[3];
}

struct PresetAddressCase {
    const char* written;
    const char* origin;  // nullptr: the line is left out
};

class PresetAddress : public testing::TestWithParam<PresetAddressCase> {};

// However the address is written, the preset holds the origin the host's spelling gives it,
// which is the one the engine's requests are compared in.
TEST_P(PresetAddress, CountsByTheOriginTheHostSpells) {
    std::vector<std::string> asked;
    const host::OriginSpelling spelling = [&](std::string_view address) {
        asked.emplace_back(address);
        // The engine's spelling, in part: international names in their ASCII form.
        if (address.starts_with("http://bücher.example")) return std::string("http://xn--bcher-kva.example");
        return host::SimpleOrigin(address);
    };
    const auto preset =
        host::ParseCertificatePreset(std::string(GetParam().written) + "\t" + kCard + "\n", spelling);
    if (GetParam().origin == nullptr) {
        EXPECT_TRUE(preset.choices.empty());
        EXPECT_EQ(preset.skipped.size(), 1u);
    } else {
        EXPECT_EQ(preset.choices, (CertificateChoices{{GetParam().origin, kCard}}));
        EXPECT_EQ(asked, std::vector<std::string>{GetParam().written});
        EXPECT_TRUE(preset.skipped.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresetAddress,
    testing::Values(PresetAddressCase{"https://tovel.example.com", "https://tovel.example.com"},
                    PresetAddressCase{"http://tovel-server:8080/", "http://tovel-server:8080"},
                    PresetAddressCase{"http://tovel-server:8080/tovel/start?x=1#top",
                                      "http://tovel-server:8080"},
                    PresetAddressCase{"HTTPS://Tovel.Example.COM:443/", "https://tovel.example.com"},
                    PresetAddressCase{"http://anna@tovel:80", "http://tovel"},
                    PresetAddressCase{"http://bücher.example:80/x", "http://xn--bcher-kva.example"},
                    PresetAddressCase{"tovel-server:8080", nullptr}, PresetAddressCase{"http:///x", nullptr},
                    PresetAddressCase{"https://tovel:99999/", nullptr}));

TEST(CertificatePreset, WinsOverTheUsersChoiceForItsSiteAlone) {
    const CertificateChoices preset{{"https://tovel", kCard}};
    const CertificateChoices kept{{"https://tovel", kSoft}, {"https://other", kSoft}};
    EXPECT_EQ(host::ChosenCertificate(preset, kept, "https://tovel"), kCard);
    EXPECT_EQ(host::ChosenCertificate(preset, kept, "https://other"), kSoft);
    EXPECT_EQ(host::ChosenCertificate(preset, kept, "https://tovel:8443"), std::nullopt);
    EXPECT_EQ(host::ChosenCertificate({}, {}, "https://tovel"), std::nullopt);
}

struct KeyUriCase {
    const char* certificate;
    const char* key;
};

class PrivateKeyUri : public testing::TestWithParam<KeyUriCase> {};

TEST_P(PrivateKeyUri, IsTheCertificatesObjectTypedPrivate) {
    EXPECT_EQ(host::PrivateKeyUri(GetParam().certificate), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrivateKeyUri,
    testing::Values(KeyUriCase{"pkcs11:token=A;id=%01;type=cert", "pkcs11:token=A;id=%01;type=private"},
                    KeyUriCase{"pkcs11:type=cert;token=A", "pkcs11:type=private;token=A"},
                    KeyUriCase{"pkcs11:token=A;object=anna", "pkcs11:token=A;object=anna;type=private"},
                    KeyUriCase{"pkcs11:token=A;type=cert?pin-source=file:/x",
                               "pkcs11:token=A;type=private?pin-source=file:/x"},
                    KeyUriCase{"pkcs11:", "pkcs11:type=private"}));
