/*
 * Checks how SpellingLanguages picks dictionaries from the LANGUAGE list and the LANG locale among
 * those installed. Entries of LANGUAGE come first in their order, then LANG, each matched to an
 * exact dictionary, else the language's own country, else any installed country of that language.
 * English is added last, en_US when installed or else another English dictionary, and no entry is
 * repeated. A C or POSIX LANG drops the user's languages, and with no dictionary installed the
 * result is empty.
 */
#include "host/spelling_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::SpellingLanguages;

namespace {

// de has two countries, pt only Brazil and eo no country, which gives the cases one language for
// each fallback.
const std::vector<std::string> kInstalled = {"en_US", "en_GB", "de_DE", "de_AT",
                                             "fr_FR", "sl_SI", "pt_BR", "eo"};

}  // namespace

struct SpellingCase {
    const char* name;
    const char* language;  // LANGUAGE
    const char* lang;      // LANG
    std::vector<std::string> installed;
    // The expected dictionaries in order, each at most once.
    std::vector<std::string> chosen;
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

class SpellingLanguagesTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(SpellingLanguagesTest, ChoosesInstalledDictionariesInTheUsersOrderThenEnglish) {
    // For "sl:fr_FR" with de_DE.UTF-8, sl finds sl_SI, fr_FR matches exactly, and de_DE then comes
    // from LANG. en_US closes the list.
    EXPECT_EQ(SpellingLanguages(GetParam().language, GetParam().lang, GetParam().installed),
              GetParam().chosen);
}

// The codeset after a dot and a modifier after @ are dropped and hyphens read as underscores. A
// language with no installed dictionary, such as ja, is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, SpellingLanguagesTest,
    testing::Values(
        SpellingCase{"LangAlone", "", "de_DE.UTF-8", kInstalled, {"de_DE", "en_US"}},
        SpellingCase{"CountryOfItsOwn", "", "de_AT.UTF-8@euro", kInstalled, {"de_AT", "en_US"}},
        SpellingCase{"MissingCountryFallsBackToTheLanguagesMainOne",
                     "",
                     "de_CH.UTF-8",
                     kInstalled,
                     {"de_DE", "en_US"}},
        SpellingCase{"OtherwiseAnyCountryOfTheLanguage", "", "pt_PT.UTF-8", kInstalled, {"pt_BR", "en_US"}},
        SpellingCase{"BareLanguageDictionary", "", "eo.UTF-8", kInstalled, {"eo", "en_US"}},
        SpellingCase{"LanguageListFirstThenLang",
                     "sl:fr_FR",
                     "de_DE.UTF-8",
                     kInstalled,
                     {"sl_SI", "fr_FR", "de_DE", "en_US"}},
        SpellingCase{"EnglishOfTheUserKeptAndNotRepeated",
                     "en_GB:de",
                     "en_GB.UTF-8",
                     kInstalled,
                     {"en_GB", "de_DE", "en_US"}},
        SpellingCase{"HyphenatedTags", "fr-FR", "de-DE", kInstalled, {"fr_FR", "de_DE", "en_US"}},
        SpellingCase{"LanguageListIgnoredInTheCLocale", "de_DE", "C.UTF-8", kInstalled, {"en_US"}},
        SpellingCase{"PosixLocale", "", "POSIX", kInstalled, {"en_US"}},
        SpellingCase{"NothingSet", "", "", kInstalled, {"en_US"}},
        SpellingCase{"NotInstalledIsLeftOut", "ja", "ja_JP.UTF-8", kInstalled, {"en_US"}},
        SpellingCase{
            "EnglishFromAnyCountryWhenNoUs", "", "fr_FR.UTF-8", {"fr_FR", "en_GB"}, {"fr_FR", "en_GB"}},
        SpellingCase{"NoDictionaryAtAll", "", "de_DE.UTF-8", {}, {}}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return std::string(info.param.name); });
