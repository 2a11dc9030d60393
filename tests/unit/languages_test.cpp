/*
 * Tests PreferredLanguages, which turns the four locale variables into an ordered list of language
 * tags with hyphens. One parameterized test compares the whole list, order included, for each row.
 * The rows fix these rules: LC_ALL wins over LC_MESSAGES, which wins over LANG. The LANGUAGE list
 * goes first unless the chosen locale is C or POSIX, but it still counts under C.UTF-8. After the
 * last tag of a language comes its bare language, and "en" ends the list once unless it is already
 * in it. Codesets, modifiers and malformed entries are dropped.
 */
#include "host/languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::LocaleEnvironment;
using host::PreferredLanguages;

// One row: the environment in the order of the comment below, and the exact list of tags expected.
struct LanguagesCase {
    const char* name;
    LocaleEnvironment environment;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::vector<std::string> languages;
};

// Prints only the row's name when gtest reports a failing parameter.
void PrintTo(const LanguagesCase& c, std::ostream* os) { *os << c.name; }

class PreferredLanguagesTest : public testing::TestWithParam<LanguagesCase> {};

TEST_P(PreferredLanguagesTest, TellsTheUsersLanguagesAsTagsWithEnglishLast) {
    // EXPECT_EQ on two vectors needs equal length and equal elements in the same order, so both
    // duplicates and ordering are checked.
    EXPECT_EQ(PreferredLanguages(GetParam().environment), GetParam().languages);
}

// Take the row with LANGUAGE "de_AT:de_CH:fr_FR" and LANG fr_FR. The bare "de" waits until after
// de-CH, and fr-FR from LANG is not listed a second time. With LC_ALL set to C, the result is "en"
// alone, even though LANGUAGE names German. The lambda makes each row's name the test's suffix, so
// the names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferredLanguagesTest,
    testing::Values(
        LanguagesCase{"GermanLocale", {"", "", "", "de_DE.UTF-8"}, {"de-DE", "de", "en"}},
        LanguagesCase{"CUtf8IsEnglish", {"", "", "", "C.UTF-8"}, {"en"}},
        LanguagesCase{"CIsEnglish", {"", "", "", "C"}, {"en"}},
        LanguagesCase{"PosixIsEnglish", {"", "", "", "POSIX"}, {"en"}},
        LanguagesCase{"NothingSetIsEnglish", {"", "", "", ""}, {"en"}},
        LanguagesCase{"LanguageListInItsOrder",
                      {"de_AT:de:fr", "", "", "de_DE.UTF-8"},
                      {"de-AT", "de", "fr", "de-DE", "en"}},
        LanguagesCase{"BareLanguageAfterTheLastOfItsCountries",
                      {"de_AT:de_CH:fr_FR", "", "", "fr_FR.UTF-8"},
                      {"de-AT", "de-CH", "de", "fr-FR", "fr", "en"}},
        LanguagesCase{"LanguageListIgnoredInThePlainCLocale", {"de_DE:fr", "", "", "C"}, {"en"}},
        LanguagesCase{"LanguageListIgnoredInThePosixLocale", {"de_DE:fr", "", "", "POSIX"}, {"en"}},
        // gettext translates by LANGUAGE under C.UTF-8, so the pages hear the same languages.
        LanguagesCase{
            "LanguageListCountsUnderCUtf8", {"de_DE:fr", "", "", "C.UTF-8"}, {"de-DE", "de", "fr", "en"}},
        LanguagesCase{"LcAllBeforeLcMessagesBeforeLang",
                      {"", "fr_FR.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8"},
                      {"fr-FR", "fr", "en"}},
        LanguagesCase{"LcMessagesBeforeLang", {"", "", "it_IT.UTF-8", "de_DE.UTF-8"}, {"it-IT", "it", "en"}},
        LanguagesCase{"LcAllInTheCLocaleIsEnglish", {"de", "C", "", "de_DE.UTF-8"}, {"en"}},
        LanguagesCase{
            "EnglishOfTheUserNotRepeated", {"en_GB:de", "", "", "en_GB.UTF-8"}, {"en-GB", "en", "de"}},
        LanguagesCase{
            "ModifierAndCodesetLeftOut", {"", "", "", "de_AT.ISO-8859-15@euro"}, {"de-AT", "de", "en"}},
        LanguagesCase{"ScriptAndNumericRegion",
                      {"zh_Hant_TW:es_419", "", "", "de_DE.UTF-8"},
                      {"zh-Hant-TW", "zh", "es-419", "es", "de-DE", "de", "en"}},
        LanguagesCase{
            "HyphensAndCase", {"PT-br", "", "", "de_DE.UTF-8"}, {"pt-BR", "pt", "de-DE", "de", "en"}},
        LanguagesCase{"WhatIsNoLanguageIsLeftOut",
                      {"::x:toolonglanguage:de_D E:C:fr", "", "", "de_DE.UTF-8"},
                      {"fr", "de-DE", "de", "en"}}),
    [](const testing::TestParamInfo<LanguagesCase>& info) { return std::string(info.param.name); });
