// Parses fuzzed bytes as the kept answers file and as the zoom file, checking what must hold
// for any content: nothing crashes, what is read writes back to a file that reads the same,
// and no origin that would break the file's lines is ever kept.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/site_answers.h"

namespace {

[[noreturn]] void broken(const char* what, int line) {
    std::fprintf(stderr, "site_answers_fuzzer.cpp:%d: broken: %s\n", line, what);
    std::abort();
}

#define CHECK(condition) \
    if (!(condition)) broken(#condition, __LINE__)

bool storable(const std::string& origin) {
    return !origin.empty() && origin.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);

    const host::KeptAnswers answers = host::ParseKeptAnswers(content);
    for (const auto& [origin, devices] : answers) {
        CHECK(storable(origin));
        CHECK(!devices.empty());
    }
    const std::string answersFile = host::FormatKeptAnswers(answers);
    CHECK(host::ParseKeptAnswers(answersFile) == answers);
    CHECK(host::FormatKeptAnswers(host::ParseKeptAnswers(answersFile)) == answersFile);

    const host::ZoomLevels levels = host::ParseZoomLevels(content);
    for (const auto& [origin, level] : levels) {
        CHECK(storable(origin));
        CHECK(std::isfinite(level) && level > 0.1 && level < 10);
    }
    const std::string zoomFile = host::FormatZoomLevels(levels);
    CHECK(host::ParseZoomLevels(zoomFile) == levels);
    return 0;
}
