#pragma once

#include <map>
#include <string>

namespace testsupport {

// Ways of writing a server's address and the origin the engine makes of each. The binding's
// unit test checks that the engine answers so; the scenario tests give the same answers to the
// headless host. The last six are where a parser of our own went wrong.
struct OriginSpellingCase {
    const char* what;
    const char* address;
    const char* origin;
};

inline constexpr OriginSpellingCase kOriginSpellings[] = {
    {"plain", "http://intranet.example:8080/app/start", "http://intranet.example:8080"},
    {"upper_case", "HTTP://INTRANET.Example:8080/X", "http://intranet.example:8080"},
    {"default_port_written", "http://intranet:80/x", "http://intranet"},
    {"https_default_port_written", "https://intranet:443/x", "https://intranet"},
    {"user_name", "http://ana:pw@intranet:8080/", "http://intranet:8080"},
    {"user_name_that_looks_like_a_host", "http://srv:8080@evil.example/", "http://evil.example"},
    {"trailing_dot", "http://intranet.example.:8080/", "http://intranet.example.:8080"},
    {"ipv6_upper_case", "http://[FD00::A]/", "http://[fd00::a]"},
    {"host_name", "http://tovel:8080/", "http://tovel:8080"},
    {"international_name", "http://b\u00fccher.example/", "http://xn--bcher-kva.example"},
    {"short_ipv4", "http://127.1:8000/", "http://127.0.0.1:8000"},
    {"ipv6_written_out", "http://[0:0::1]:8080/", "http://[::1]:8080"},
    {"hex_ipv4", "http://0x7f.0.0.1:8000/", "http://127.0.0.1:8000"},
    {"escaped_host", "http://%41pp.example/", "http://app.example"},
    {"backslash", "http://intranet\\orders", "http://intranet"},
};

inline std::map<std::string, std::string, std::less<>> OriginSpellingTable() {
    std::map<std::string, std::string, std::less<>> table;
    for (const auto& row : kOriginSpellings) table.emplace(row.address, row.origin);
    return table;
}

}  // namespace testsupport
