/*
 * Decides what the trusted server's pages may use, and keeps the user's answers and zoom levels in
 * tab-separated files. Each Parse and Format pair turns a file into a map and back, dropping any
 * line or entry that would not read back the same. DecidePermission takes its kind and devices
 * from AskedFor and its origin from RequestingOrigin, which reduces a list of frame origins such
 * as FrameOriginLines or FrameTally::present give. It then consults KeptAnswerFor.
 * AnswerPermissionQuery and the notification script give pages that only query the matching
 * answers, and ReadDataFile loads the files under a size bound.
 */
#include "host/site_answers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// One table serves both directions, so the words written by FormatKeptAnswers are exactly the ones
// ParseKeptAnswers accepts.
struct NamedDevice {
    Device device;
    const char* name;
};
constexpr NamedDevice kDeviceNames[] = {{Device::Location, "location"},
                                        {Device::Camera, "camera"},
                                        {Device::Microphone, "microphone"},
                                        {Device::Clipboard, "clipboard"}};

// An unknown word gives nothing, which makes ParseKeptAnswers skip its line.
std::optional<Device> DeviceNamed(std::string_view name) {
    for (const auto& entry : kDeviceNames)
        if (name == entry.name) return entry.device;
    return std::nullopt;
}

// The lines of a file, each split at tabs.
std::vector<std::vector<std::string_view>> Fields(std::string_view content) {
    // The loop stops once content is empty, so a final newline adds no line, but an empty line in
    // the middle becomes one empty field. A line without tabs is a single field.
    std::vector<std::vector<std::string_view>> lines;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        std::vector<std::string_view> fields;
        for (;;) {
            const auto tab = line.find('\t');
            fields.push_back(line.substr(0, tab));
            if (tab == std::string_view::npos) break;
            line = line.substr(tab + 1);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

// An origin as it may stand in one of our files: no tab or line end, which would break the
// file's lines, and not empty.
bool Storable(std::string_view origin) {
    return !origin.empty() && origin.find_first_of("\t\r\n") == std::string_view::npos;
}

}  // namespace

// A value missing from the table yields an empty name.
const char* DeviceName(Device device) {
    for (const auto& entry : kDeviceNames)
        if (entry.device == device) return entry.name;
    return "";
}

KeptAnswers ParseKeptAnswers(std::string_view content) {
    KeptAnswers answers;
    for (const auto& fields : Fields(content)) {
        // A line needs exactly three fields, so "a\tcamera\tallow\tx" is dropped. A later line for
        // the same origin and device overwrites an earlier one.
        if (fields.size() != 3 || !Storable(fields[0])) continue;
        const auto device = DeviceNamed(fields[1]);
        if (!device || (fields[2] != "allow" && fields[2] != "block")) continue;
        answers[std::string(fields[0])][*device] = fields[2] == "allow";
    }
    return answers;
}

std::string FormatKeptAnswers(const KeptAnswers& answers) {
    std::string content;
    for (const auto& [origin, devices] : answers) {
        if (!Storable(origin)) continue;
        for (const auto& [device, allowed] : devices)
            content += origin + "\t" + DeviceName(device) + "\t" + (allowed ? "allow" : "block") + "\n";
    }
    return content;
}

ZoomLevels ParseZoomLevels(std::string_view content) {
    ZoomLevels levels;
    for (const auto& fields : Fields(content)) {
        // The whole field must be the number: "1.25" is kept, while "1.25x" fails the at != end
        // test and "10" fails the range.
        if (fields.size() != 2 || !Storable(fields[0]) || fields[1].empty()) continue;
        double level = 0;
        const char* end = fields[1].data() + fields[1].size();
        const auto [at, error] = std::from_chars(fields[1].data(), end, level);
        if (error != std::errc() || at != end) continue;
        if (std::isfinite(level) && level > 0.1 && level < 10) levels[std::string(fields[0])] = level;
    }
    return levels;
}

std::string FormatZoomLevels(const ZoomLevels& levels) {
    std::string content;
    for (const auto& [origin, level] : levels) {
        // The same range and origin rules as ParseZoomLevels, so nothing is written that the
        // parser would drop.
        if (!Storable(origin) || !(std::isfinite(level) && level > 0.1 && level < 10)) continue;
        char number[64];
        // Shortest text that reads back as the same number, without the locale's comma.
        const auto [end, error] = std::to_chars(number, number + sizeof number, level);
        if (error != std::errc()) continue;
        content += origin + "\t" + std::string(number, end) + "\n";
    }
    return content;
}

// The origin must match exactly; there is no matching by host alone.
std::optional<bool> KeptAnswerFor(const KeptAnswers& answers, const std::string& origin,
                                  const std::vector<Device>& devices) {
    auto found = answers.find(origin);
    // With no devices to decide there is no answer, and the caller asks or refuses.
    if (found == answers.end() || devices.empty()) return std::nullopt;
    bool all = true;
    for (Device device : devices) {
        // Example: for {Camera, Microphone}, with camera allowed and microphone never answered,
        // the result is nothing. With microphone blocked it is false at once, whatever camera
        // holds.
        auto answer = found->second.find(device);
        if (answer == found->second.end())
            all = false;
        else if (!answer->second)
            return false;  // one refused device refuses the request
    }
    if (all) return true;
    return std::nullopt;
}

std::optional<std::string> RequestingOrigin(const std::vector<std::string>& frameOrigins) {
    if (frameOrigins.empty()) return std::nullopt;
    for (const std::string& origin : frameOrigins)
        if (origin.empty() || origin == "null" || origin != frameOrigins.front()) return std::nullopt;
    return frameOrigins.front();
}

PermissionVerdict DecidePermission(PermissionKind kind, const std::vector<Device>& devices,
                                   const std::optional<std::string>& requesting, const std::string& server,
                                   const KeptAnswers& answers) {
    // An empty server or an origin that cannot be told refuses every kind before any kept answer
    // is read.
    if (server.empty() || !requesting || *requesting != server) return PermissionVerdict::Refuse;
    switch (kind) {
        case PermissionKind::Notifications:
            return PermissionVerdict::Allow;
        case PermissionKind::DeviceNames: {
            // A missing answer compares unequal to true, so device names go only where camera or
            // microphone was explicitly allowed.
            const bool mayUse = KeptAnswerFor(answers, server, {Device::Camera}) == true ||
                                KeptAnswerFor(answers, server, {Device::Microphone}) == true;
            return mayUse ? PermissionVerdict::Allow : PermissionVerdict::Refuse;
        }
        case PermissionKind::Devices: {
            // A request that names no device, such as a screen share from AskedFor, is refused
            // rather than asked.
            if (devices.empty()) return PermissionVerdict::Refuse;
            const auto kept = KeptAnswerFor(answers, server, devices);
            if (!kept) return PermissionVerdict::Ask;
            return *kept ? PermissionVerdict::Allow : PermissionVerdict::Refuse;
        }
        case PermissionKind::Other:
            break;
    }
    return PermissionVerdict::Refuse;
}

PermissionAsk AskedFor(EngineRequest request, MediaWish media) {
    switch (request) {
        case EngineRequest::Notifications:
            return {PermissionKind::Notifications, {}};
        case EngineRequest::Location:
            return {PermissionKind::Devices, {Device::Location}};
        case EngineRequest::Clipboard:
            return {PermissionKind::Devices, {Device::Clipboard}};
        case EngineRequest::DeviceInfo:
            return {PermissionKind::DeviceNames, {}};
        case EngineRequest::UserMedia: {
            PermissionAsk ask{PermissionKind::Devices, {}};
            // Screen sharing returns an empty device list even when camera or microphone are
            // wished too, so the whole request is refused.
            if (media.screen) return ask;
            if (media.camera) ask.devices.push_back(Device::Camera);
            if (media.microphone) ask.devices.push_back(Device::Microphone);
            return ask;
        }
        case EngineRequest::Other:
            break;
    }
    // Other requests get a default PermissionAsk, kind Other, which DecidePermission refuses.
    return {};
}

QueryAnswer AnswerPermissionQuery(std::string_view name, std::string_view origin, const std::string& server,
                                  const KeptAnswers& answers) {
    const bool trusted = !server.empty() && origin == server;
    if (name == "notifications") return trusted ? QueryAnswer::Granted : QueryAnswer::Denied;
    std::optional<Device> device;
    if (name == "geolocation") device = Device::Location;
    if (name == "camera") device = Device::Camera;
    if (name == "microphone") device = Device::Microphone;
    if (name == "clipboard-read") device = Device::Clipboard;
    // Unknown names are handed to the engine before trust is checked, so they pass for every
    // origin.
    if (!device) return QueryAnswer::EngineDecides;
    if (!trusted) return QueryAnswer::Denied;
    // The kept answer is looked up under the server, which equals origin here.
    const auto answer = KeptAnswerFor(answers, server, {*device});
    if (!answer) return QueryAnswer::Prompt;
    return *answer ? QueryAnswer::Granted : QueryAnswer::Denied;
}

// The origin is everything after the two-character prefix. An entry is created even for a message
// whose first character is neither sign; it stays at zero.
void FrameTally::heard(std::string_view message) {
    if (message.size() < 2 || message[1] != ' ') return;
    const std::string_view origin = message.substr(2);
    auto found = counts_.find(origin);
    if (found == counts_.end()) found = counts_.emplace(std::string(origin), 0).first;
    if (message[0] == '+') ++found->second;
    // The count never goes below zero, so a '-' heard before its '+' does not hide a later
    // document of that origin.
    if (message[0] == '-' && found->second > 0) --found->second;
}

// The map is ordered, so origins come out sorted. Entries left at zero are skipped.
std::vector<std::string> FrameTally::present() const {
    std::vector<std::string> origins;
    for (const auto& [origin, count] : counts_)
        if (count > 0) origins.push_back(origin);
    return origins;
}

// Empty text gives one empty origin, and a trailing newline adds an empty last one.
// RequestingOrigin treats either as an unreadable frame and gives nothing.
std::vector<std::string> FrameOriginLines(std::string_view text) {
    std::vector<std::string> origins;
    for (;;) {
        const auto end = text.find('\n');
        origins.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return origins;
}

namespace {

// A string as a JavaScript literal.
std::string scriptString(const std::string& text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            literal += escaped;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

}  // namespace

// Frames of the trusted origin that are secure, or that sit under another top origin, keep the
// engine's own answer. A cross-origin top throws, leaves top empty and so counts as other. The
// rest get a fixed state. The query override calls the original bound query and redefines state on
// the returned status only for notifications.
std::string NotificationPermissionScript(const std::string& trusted) {
    return "(() => {\n"
           "  if (typeof Notification === 'undefined') return;\n"
           "  const trusted = " +
           scriptString(trusted) +
           ";\n"
           "  let state = 'denied';\n"
           "  if (self.origin === trusted) {\n"
           "    let top = '';\n"
           "    try { top = String(self.top.origin); } catch (e) {}\n"
           "    if (self.isSecureContext || top !== trusted) return;\n"
           "    state = 'granted';\n"
           "  }\n"
           "  Object.defineProperty(Notification, 'permission', { get: () => state, configurable: true });\n"
           "  Notification.requestPermission = (callback) => {\n"
           "    if (typeof callback === 'function') callback(state);\n"
           "    return Promise.resolve(state);\n"
           "  };\n"
           "  const permissions = self.navigator && navigator.permissions;\n"
           "  if (!permissions) return;\n"
           "  const query = permissions.query.bind(permissions);\n"
           "  permissions.query = async (descriptor) => {\n"
           "    const status = await query(descriptor);\n"
           "    if (descriptor && descriptor.name === 'notifications')\n"
           "      Object.defineProperty(status, 'state', { get: () => state, configurable: true });\n"
           "    return status;\n"
           "  };\n"
           "})();\n";
}

std::string ReadDataFile(const std::string& path, std::string& problem, std::size_t maxBytes) {
    problem.clear();
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file is normal: empty content with no problem.
        if (errno != ENOENT) problem = path + ": " + std::strerror(errno);
        return {};
    }
    std::string content;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = path + ": not a regular file";
    } else if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes) {
        problem = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            // A read cut short by a signal is retried, not taken as failure.
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                problem = path + ": " + std::strerror(errno);
                // On failure nothing partial is returned; the caller sees empty content and the
                // reason.
                content.clear();
                break;
            }
            if (count == 0) break;
            // The file may grow after the size was taken.
            if (content.size() + static_cast<std::size_t>(count) > maxBytes) {
                problem = path + ": larger than " + std::to_string(maxBytes) + " bytes";
                content.clear();
                break;
            }
            content.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return content;
}

}  // namespace host
