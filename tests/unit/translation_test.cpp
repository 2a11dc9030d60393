/*
 * Checks size and match-count texts in English and, when the de_DE.UTF-8 locale exists, in German
 * from the build's catalogue, plus the numbered places of Fill. InLanguage binds the catalogue and
 * sets the process-wide locale for one test, then sets it back to C when it ends. The German tests
 * skip rather than fail when that locale is not available.
 */
#include "host/translation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// The German tables read the build's own catalogue (<build>/locale) in the de_DE.UTF-8 locale.
class InLanguage {
public:
    explicit InLanguage(const char* locale) {
        host::BindTranslations(ROZIDARUDE_BUILD_FOLDER);
        // setlocale returns null for a locale not installed, which available() reports so the
        // German tests can skip.
        available_ = std::setlocale(LC_ALL, locale) != nullptr;
    }
    // Sets the process back to the C locale so a later test does not inherit German.
    ~InLanguage() { std::setlocale(LC_ALL, "C"); }
    bool available() const { return available_; }

private:
    bool available_ = false;
};

struct SizeCase {
    unsigned long long bytes;
    const char* english;
    const char* german;
};

const SizeCase kSizes[] = {
    {0, "0 bytes", "0 Bytes"},
    {1, "1 byte", "1 Byte"},
    {999, "999 bytes", "999 Bytes"},
    {1000, "1.0\u00a0kB", "1,0\u00a0kB"},
    {1500, "1.5\u00a0kB", "1,5\u00a0kB"},
    {400000, "400.0\u00a0kB", "400,0\u00a0kB"},
    {999949, "999.9\u00a0kB", "999,9\u00a0kB"},
    {1000000, "1.0\u00a0MB", "1,0\u00a0MB"},
    {1500000, "1.5\u00a0MB", "1,5\u00a0MB"},
    {1049999, "1.0\u00a0MB", "1,0\u00a0MB"},
    {1050000, "1.1\u00a0MB", "1,1\u00a0MB"},
    {2500000000ULL, "2.5\u00a0GB", "2,5\u00a0GB"},
    {3000000000000ULL, "3.0\u00a0TB", "3,0\u00a0TB"},
    {5000000000000000ULL, "5000.0\u00a0TB", "5000,0\u00a0TB"},
};

struct CountCase {
    unsigned matches;
    const char* english;
    const char* german;
};

// With a limit of 1000, a count equal to the limit reads as at least 1000, and zero has wording of
// its own.
const CountCase kCounts[] = {
    {0, "No matches", "Keine Treffer"},
    {1, "1 match", "1 Treffer"},
    {2, "2 matches", "2 Treffer"},
    {999, "999 matches", "999 Treffer"},
    {1000, "At least 1000 matches", "Mindestens 1000 Treffer"},
};

}  // namespace

TEST(Translation, SizesInEnglish) {
    InLanguage english("C.UTF-8");
    for (const SizeCase& size : kSizes) EXPECT_EQ(host::FormatSize(size.bytes), size.english) << size.bytes;
}

TEST(Translation, SizesInGerman) {
    InLanguage german("de_DE.UTF-8");
    if (!german.available()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/install-deps.sh test)";
    for (const SizeCase& size : kSizes) EXPECT_EQ(host::FormatSize(size.bytes), size.german) << size.bytes;
}

TEST(Translation, MatchCountsInEnglish) {
    InLanguage english("C.UTF-8");
    // The second argument is the limit that the 1000 row reaches.
    for (const CountCase& count : kCounts)
        EXPECT_EQ(host::DescribeMatchCount(count.matches, 1000), count.english) << count.matches;
}

TEST(Translation, MatchCountsInGerman) {
    InLanguage german("de_DE.UTF-8");
    if (!german.available()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/install-deps.sh test)";
    for (const CountCase& count : kCounts)
        EXPECT_EQ(host::DescribeMatchCount(count.matches, 1000), count.german) << count.matches;
}

TEST(Translation, PlacesAreFilledInAnyOrder) {
    // Places are numbered from one, may come in any order and may repeat.
    EXPECT_EQ(host::Fill("{2} von {1}", {"a", "b"}), "b von a");
    EXPECT_EQ(host::Fill("{1}: {1}", {"x"}), "x: x");
    // A place without a value, and braces that are no place, stay as written.
    EXPECT_EQ(host::Fill("{1} {3} {x} {", {"a", "b"}), "a {3} {x} {");
}
