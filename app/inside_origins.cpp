#include "app/inside_origins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/address_parts.h"
#include "host/link_policy.h"
#include "host/translation.h"

namespace app {

namespace {

// Why a line is no origin, or empty when it is one.
std::string problemWith(std::string_view line) {
    const std::string scheme = host::SchemeOf(line);
    if (scheme != "http" && scheme != "https") return _("it needs to begin with http:// or https://");
    if (line.substr(scheme.size(), 3) != "://") return _("it needs to begin with http:// or https://");
    const std::string_view rest = line.substr(scheme.size() + 3);
    if (!host::ParseAuthority(rest)) return _("it names no server, or its port is not a number up to 65535");
    const auto end = rest.find_first_of("/?#");
    if (end != std::string_view::npos && rest.substr(end) != "/")
        return _("a site is its server and port alone, without a path");
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= 0x20) return _("it contains a space");
    return {};
}

}  // namespace

InsideOriginsList ParseInsideOrigins(std::string_view text) {
    InsideOriginsList list;
    unsigned number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        line = host::TrimAddressEnds(line);
        if (line.empty() || line.front() == '#') continue;
        if (const std::string problem = problemWith(line); !problem.empty())
            // TRANSLATORS: {1} is a line number, {2} the line, {3} why it is no site.
            list.skipped.push_back(host::Fill(_("line {1}, \"{2}\", is left out: {3}"),
                                              {std::to_string(number), line, problem}));
        else
            list.origins.emplace_back(line);
    }
    return list;
}

InsideOriginsList ReadInsideOrigins(const std::string& path) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    std::string text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[4096];
        while (text.size() < kMaxInsideOriginsBytes) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    // A line cut at the limit would be read as a different origin.
    if (text.size() > kMaxInsideOriginsBytes) text.resize(text.rfind('\n', kMaxInsideOriginsBytes) + 1);
    return ParseInsideOrigins(text);
}

}  // namespace app
