#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What a page may ask for that the user answers once per origin.
enum class Device { Location, Camera, Microphone, Clipboard };

// origin -> device -> allowed
using KeptAnswers = std::map<std::string, std::map<Device, bool>>;
// origin -> zoom level other than 1
using ZoomLevels = std::map<std::string, double>;

const char* DeviceName(Device device);

// The kept answers file: one "origin TAB device TAB allow|block" per line. Lines that do not
// read so are skipped, whatever bytes they hold.
KeptAnswers ParseKeptAnswers(std::string_view content);
std::string FormatKeptAnswers(const KeptAnswers& answers);

// The zoom file: one "origin TAB level" per line, levels between 0.1 and 10 (exclusive).
ZoomLevels ParseZoomLevels(std::string_view content);
std::string FormatZoomLevels(const ZoomLevels& levels);

// The kept answer of an origin for all the devices of one request: allowed when every one was
// allowed, refused when any was refused, nothing (ask) otherwise.
std::optional<bool> KeptAnswerFor(const KeptAnswers& answers, const std::string& origin,
                                  const std::vector<Device>& devices);

// The origin a request comes from, as far as it can be told: the engine names no frame with
// its permission requests, so the program reads the origins of every frame of the page (empty
// for a frame whose origin cannot be read, such as another origin's or a sandboxed one). When
// they all agree, that origin asks; otherwise nothing can be told.
std::optional<std::string> RequestingOrigin(const std::vector<std::string>& frameOrigins);

enum class PermissionVerdict { Allow, Refuse, Ask };

// What a permission request gets. requesting: the origin that asks (RequestingOrigin), nothing
// when it cannot be told; server: the origin the program trusts, empty for none. Only the
// server's origin is ever allowed or asked; a request that cannot be traced to it is refused
// without a question. Notifications need no question (the server's are wanted); devices are
// asked once and the answer kept; the names of the devices go only to a server that may use
// one of them.
enum class PermissionKind { Notifications, Devices, DeviceNames, Other };
PermissionVerdict DecidePermission(PermissionKind kind, const std::vector<Device>& devices,
                                   const std::optional<std::string>& requesting, const std::string& server,
                                   const KeptAnswers& answers);

// What the engine asks for, as the binding reads it off a permission request.
enum class EngineRequest { Notifications, Location, UserMedia, Clipboard, DeviceInfo, Other };
// The devices a user-media request names.
struct MediaWish {
    bool camera = false;
    bool microphone = false;
    bool screen = false;
};
struct PermissionAsk {
    PermissionKind kind = PermissionKind::Other;
    std::vector<Device> devices;
};
// The kind of permission and the devices a request stands for. Sharing the screen is not among
// what the server may ask for: such a request asks for nothing that can be given, and is refused.
PermissionAsk AskedFor(EngineRequest request, MediaWish media = {});

// What a page that queries a permission (navigator.permissions.query) reads: origin is the
// page's, server the trusted one (empty for none). Notifications read granted for the server
// alone; a device reads its kept answer, or "prompt" before the server was ever answered; other
// origins read "denied". Every other name is left to the engine.
enum class QueryAnswer { Granted, Denied, Prompt, EngineDecides };
QueryAnswer AnswerPermissionQuery(std::string_view name, std::string_view origin, const std::string& server,
                                  const KeptAnswers& answers);

// The frames of a view's pages, as they say they come ("+ origin") and go ("- origin") in the
// messages the program's own script sends from each document.
class FrameTally {
public:
    // Anything that is not such a message is ignored.
    void heard(std::string_view message);
    // The origins of the documents there now, each once, in order.
    std::vector<std::string> present() const;

private:
    std::map<std::string, int, std::less<>> counts_;
};

// The origins of a page's frames as the program's script lists them, one a line.
std::vector<std::string> FrameOriginLines(std::string_view text);

// The engine grants only the server's origin and tells nothing to the others, whose pages
// would read "default" (from Notification.permission and the permissions query alike) and keep
// asking. They are refused, so they read "denied".
//
// The engine also tells a page that it may notify only in a secure context (https, or a loopback
// address): the server's pages on plain http under a host name, the usual intranet set-up, would
// read "denied" though their notifications are granted and are shown. Those pages are told
// "granted", as the same server's pages would be over https; a frame of the server's origin
// inside another site's page is not, as the program shows nothing that page sends.
//
// The script, run at the start of every document of every frame, that makes the pages read so;
// trusted is the server's origin, empty for none.
std::string NotificationPermissionScript(const std::string& trusted);

// A file of the website data folder: read only when it is a regular file of at most maxBytes,
// opened without blocking (a FIFO put there cannot hang the program) and never through the end
// of a device. Anything else reads as empty, and why is given in problem.
inline constexpr std::size_t kMaxDataFileBytes = std::size_t{256} * 1024;
std::string ReadDataFile(const std::string& path, std::string& problem,
                         std::size_t maxBytes = kMaxDataFileBytes);

}  // namespace host
