#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The administrator's list of further sites whose pages open inside the program (an intranet's
// document server, a sign-in provider reached by a click), beside the address file.
inline constexpr std::string_view kInsideOriginsFileName = "inside-origins";

// A list is a few lines; reading stops here so that a damaged file cannot exhaust memory.
inline constexpr std::size_t kMaxInsideOriginsBytes = std::size_t{64} * 1024;

struct InsideOriginsList {
    // Each as written, "http://docs.example:8080" or "https://login.example/".
    std::vector<std::string> origins;
    // One sentence per line that was left out: "line 3: ... (why)".
    std::vector<std::string> skipped;
};

// One origin a line: http:// or https://, a host, an optional port, and at most a "/" after it.
// Blank lines and lines starting with "#" are comments. Anything else is skipped and named.
InsideOriginsList ParseInsideOrigins(std::string_view text);

// The file at the path; a missing, unreadable or non-regular file is an empty list.
InsideOriginsList ReadInsideOrigins(const std::string& path);

}  // namespace app
