/*
 * Checks the host's site permission rules through tables of cases. The cases cover which origin
 * counts as the requester of a page's frames, and the verdict a request gets from its kind,
 * devices, requester, server origin and kept answers. They also cover what an engine request and a
 * permission query ask for, the tally of frame messages, and how the trusted origin enters the
 * notification script. The rest covers parsing and writing of the kept-answer and zoom files, and
 * reading data files with a size cap. The kept-answer tables are shared by the decision and query
 * suites, so both judge the same server and other-origin answers.
 */
#include "host/site_answers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using host::Device;
using host::PermissionKind;
using host::PermissionVerdict;

namespace fs = std::filesystem;

namespace {

// The origin that every allowing case is measured against.
const std::string kServer = "http://127.0.0.1:8080";
// Differs from kServer in the host alone, so any case where it gets something would show a partial
// comparison of origins.
const std::string kOther = "http://127.0.0.2:8080";

}  // namespace

// --- who asks, and what it gets ----------------------------------------------------------------

struct FrameOriginsCase {
    const char* name;
    // Origins of the page's frames as the page reports them; the expected requester is their
    // single shared origin, or nullopt.
    std::vector<std::string> frames;
    std::optional<std::string> requesting;
};
// Lets gtest print a failing parameter as its case name instead of the struct's raw bytes; each
// case struct below has one for the same reason.
void PrintTo(const FrameOriginsCase& c, std::ostream* os) { *os << c.name; }

class RequestingOriginTest : public testing::TestWithParam<FrameOriginsCase> {};

TEST_P(RequestingOriginTest, IsTheOneOriginOfEveryFrameOrNothing) {
    // A second origin anywhere gives nullopt, even one differing only by port or scheme or nested
    // deeper. An opaque "null", an unreadable empty entry and an empty list give nullopt too.
    EXPECT_EQ(host::RequestingOrigin(GetParam().frames), GetParam().requesting);
}

// The last argument turns each case's name into the test name, so names must be unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestingOriginTest,
    testing::Values(
        FrameOriginsCase{"MainFrameAlone", {kServer}, kServer},
        FrameOriginsCase{"FramesOfTheSameOrigin", {kServer, kServer, kServer}, kServer},
        FrameOriginsCase{"AFrameOfAnotherOrigin", {kServer, kOther}, std::nullopt},
        FrameOriginsCase{"AFrameOfAnotherPort", {kServer, "http://127.0.0.1:8081"}, std::nullopt},
        FrameOriginsCase{"AFrameOfAnotherScheme", {kServer, "https://127.0.0.1:8080"}, std::nullopt},
        FrameOriginsCase{"AnOpaqueFrame", {kServer, "null"}, std::nullopt},
        FrameOriginsCase{"AFrameThatCannotBeRead", {kServer, ""}, std::nullopt},
        FrameOriginsCase{"ANestedFrameOfAnotherOrigin", {kServer, kServer, kOther, kServer}, std::nullopt},
        FrameOriginsCase{"NoFrameKnown", {}, std::nullopt},
        FrameOriginsCase{"AnOpaqueMainFrame", {"null"}, std::nullopt}),
    [](const testing::TestParamInfo<FrameOriginsCase>& info) { return info.param.name; });

// One call to DecidePermission and its expected verdict; an empty server means there is no server
// at all.
struct DecisionCase {
    const char* name;
    PermissionKind kind;
    std::vector<Device> devices;
    std::optional<std::string> requesting;
    std::string server;
    host::KeptAnswers kept;
    PermissionVerdict verdict;
};
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class DecidePermissionTest : public testing::TestWithParam<DecisionCase> {};

// The requester comes in already derived, so these cases test the rule apart from how frames are
// read.
TEST_P(DecidePermissionTest, GivesOnlyTheServersOriginAnythingAndAsksItOnce) {
    const auto& c = GetParam();
    // Across the table, only a requester equal to a non-empty server gets anything. Notifications
    // then allow outright. For devices, any kept block refuses, any unanswered device asks, all
    // allowed allows and an empty device list refuses. Device names allow in the table when a
    // camera is kept allowed, but not for a clipboard allow alone. Any other kind refuses.
    EXPECT_EQ(host::DecidePermission(c.kind, c.devices, c.requesting, c.server, c.kept), c.verdict);
}

// Answers are kept per origin, then per device: true is allow, false is block, and a device
// missing from the inner map has never been answered.
const host::KeptAnswers kClipboardAllowed = {{kServer, {{Device::Clipboard, true}}}};
// Leaves Location unanswered, so a request naming it beside the allowed camera is asked rather
// than allowed.
const host::KeptAnswers kCameraAllowedMicrophoneBlocked = {
    {kServer, {{Device::Camera, true}, {Device::Microphone, false}}}};
// Every device allowed, but under kOther, so the cases using it show that answers kept under a
// non-server origin grant nothing.
const host::KeptAnswers kOtherAllowedEverything = {
    {kOther, {{Device::Clipboard, true}, {Device::Location, true}, {Device::Camera, true}}}};

// Each row lists kind, devices, requester, server, kept answers and verdict in the order of
// DecisionCase's fields.
INSTANTIATE_TEST_SUITE_P(
    Table, DecidePermissionTest,
    testing::Values(
        DecisionCase{"ServerNotificationsAllowed",
                     PermissionKind::Notifications,
                     {},
                     kServer,
                     kServer,
                     {},
                     PermissionVerdict::Allow},
        DecisionCase{"OtherNotificationsRefused",
                     PermissionKind::Notifications,
                     {},
                     kOther,
                     kServer,
                     {},
                     PermissionVerdict::Refuse},
        DecisionCase{"UnknownRequesterNotificationsRefused",
                     PermissionKind::Notifications,
                     {},
                     std::nullopt,
                     kServer,
                     {},
                     PermissionVerdict::Refuse},
        DecisionCase{"ServerClipboardAsked",
                     PermissionKind::Devices,
                     {Device::Clipboard},
                     kServer,
                     kServer,
                     {},
                     PermissionVerdict::Ask},
        DecisionCase{"ServerClipboardKeptAllowed",
                     PermissionKind::Devices,
                     {Device::Clipboard},
                     kServer,
                     kServer,
                     kClipboardAllowed,
                     PermissionVerdict::Allow},
        // The server was allowed; a frame of another origin in its page is not the server.
        DecisionCase{"UnknownRequesterWhileTheServerWasAllowed",
                     PermissionKind::Devices,
                     {Device::Clipboard},
                     std::nullopt,
                     kServer,
                     kClipboardAllowed,
                     PermissionVerdict::Refuse},
        DecisionCase{"OtherOriginWhileTheServerWasAllowed",
                     PermissionKind::Devices,
                     {Device::Clipboard},
                     kOther,
                     kServer,
                     kClipboardAllowed,
                     PermissionVerdict::Refuse},
        // Answers kept for an origin that is not the server (a server of an earlier run) count for nothing.
        DecisionCase{"OtherOriginWithAnswersOfItsOwn",
                     PermissionKind::Devices,
                     {Device::Location},
                     kOther,
                     kServer,
                     kOtherAllowedEverything,
                     PermissionVerdict::Refuse},
        DecisionCase{"NoServerTrustsNobody",
                     PermissionKind::Devices,
                     {Device::Location},
                     kServer,
                     "",
                     kClipboardAllowed,
                     PermissionVerdict::Refuse},
        DecisionCase{"OneBlockedDeviceRefusesTheRequest",
                     PermissionKind::Devices,
                     {Device::Camera, Device::Microphone},
                     kServer,
                     kServer,
                     kCameraAllowedMicrophoneBlocked,
                     PermissionVerdict::Refuse},
        DecisionCase{"AnUnansweredDeviceIsAsked",
                     PermissionKind::Devices,
                     {Device::Camera, Device::Location},
                     kServer,
                     kServer,
                     kCameraAllowedMicrophoneBlocked,
                     PermissionVerdict::Ask},
        DecisionCase{"NothingToAskForIsRefused",
                     PermissionKind::Devices,
                     {},
                     kServer,
                     kServer,
                     {},
                     PermissionVerdict::Refuse},
        DecisionCase{"DeviceNamesToAServerAllowedACamera",
                     PermissionKind::DeviceNames,
                     {},
                     kServer,
                     kServer,
                     kCameraAllowedMicrophoneBlocked,
                     PermissionVerdict::Allow},
        DecisionCase{"DeviceNamesToAServerAllowedNoDevice",
                     PermissionKind::DeviceNames,
                     {},
                     kServer,
                     kServer,
                     kClipboardAllowed,
                     PermissionVerdict::Refuse},
        DecisionCase{"DeviceNamesToAnUnknownRequester",
                     PermissionKind::DeviceNames,
                     {},
                     std::nullopt,
                     kServer,
                     kCameraAllowedMicrophoneBlocked,
                     PermissionVerdict::Refuse},
        DecisionCase{"AnythingElseRefused",
                     PermissionKind::Other,
                     {},
                     kServer,
                     kServer,
                     kClipboardAllowed,
                     PermissionVerdict::Refuse}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// --- what a request asks for, what a query reads ---------------------------------------------

struct AskCase {
    const char* name;
    host::EngineRequest request;
    // Which media a UserMedia request wants; the designated initialisers set camera, microphone or
    // screen, and members they leave out take their defaults.
    host::MediaWish media;
    PermissionKind kind;
    std::vector<Device> devices;
};
void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class AskedForTest : public testing::TestWithParam<AskCase> {};

TEST_P(AskedForTest, NamesTheKindAndTheDevices) {
    // A UserMedia request lists camera before microphone. Any screen wish empties the device list,
    // even with a microphone, and an empty Devices list is refused by DecidePermission.
    const auto ask = host::AskedFor(GetParam().request, GetParam().media);
    EXPECT_EQ(ask.kind, GetParam().kind);
    EXPECT_EQ(ask.devices, GetParam().devices);
}

using host::EngineRequest;
// Location and Clipboard requests become Devices with that one device, DeviceInfo becomes
// DeviceNames, and the other requests keep no devices.
INSTANTIATE_TEST_SUITE_P(
    Table, AskedForTest,
    testing::Values(
        AskCase{"Notifications", EngineRequest::Notifications, {}, PermissionKind::Notifications, {}},
        AskCase{"Location", EngineRequest::Location, {}, PermissionKind::Devices, {Device::Location}},
        AskCase{"Clipboard", EngineRequest::Clipboard, {}, PermissionKind::Devices, {Device::Clipboard}},
        AskCase{"DeviceNames", EngineRequest::DeviceInfo, {}, PermissionKind::DeviceNames, {}},
        AskCase{
            "Camera", EngineRequest::UserMedia, {.camera = true}, PermissionKind::Devices, {Device::Camera}},
        AskCase{"Microphone",
                EngineRequest::UserMedia,
                {.microphone = true},
                PermissionKind::Devices,
                {Device::Microphone}},
        AskCase{"CameraAndMicrophone",
                EngineRequest::UserMedia,
                {.camera = true, .microphone = true},
                PermissionKind::Devices,
                {Device::Camera, Device::Microphone}},
        // Sharing the screen asks for nothing the server may have: refused.
        AskCase{"Screen", EngineRequest::UserMedia, {.screen = true}, PermissionKind::Devices, {}},
        AskCase{"ScreenWithSound",
                EngineRequest::UserMedia,
                {.microphone = true, .screen = true},
                PermissionKind::Devices,
                {}},
        AskCase{"AnythingElse", EngineRequest::Other, {}, PermissionKind::Other, {}}),
    [](const testing::TestParamInfo<AskCase>& info) { return info.param.name; });

// A query by the permission's web name, the querying origin, the server, kept answers and the
// expected answer.
struct QueryCase {
    const char* name;
    const char* permission;
    std::string origin;
    std::string server;
    host::KeptAnswers kept;
    host::QueryAnswer answer;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class PermissionQueryTest : public testing::TestWithParam<QueryCase> {};

TEST_P(PermissionQueryTest, ReadsWhatARequestWouldGet) {
    const auto& c = GetParam();
    // Queries follow the decision rule. Notifications are Granted only to the server. A server
    // device is Prompt while unanswered, then Granted or Denied by its kept answer. A handled name
    // from a non-server origin, or with no server, is Denied. Names the host does not handle go to
    // the engine whatever the origin.
    EXPECT_EQ(host::AnswerPermissionQuery(c.permission, c.origin, c.server, c.kept), c.answer);
}

using host::QueryAnswer;
// The OtherDevice row shows that kOther's own "allow everything" answers still give Denied,
// because only the server's answers are consulted.
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionQueryTest,
    testing::Values(
        QueryCase{"ServerNotifications", "notifications", kServer, kServer, {}, QueryAnswer::Granted},
        QueryCase{"OtherNotifications", "notifications", kOther, kServer, {}, QueryAnswer::Denied},
        QueryCase{"NotificationsWithoutAServer", "notifications", "null", "", {}, QueryAnswer::Denied},
        QueryCase{"ServerDeviceNeverAnswered", "geolocation", kServer, kServer, {}, QueryAnswer::Prompt},
        QueryCase{"ServerDeviceAllowed", "clipboard-read", kServer, kServer, kClipboardAllowed,
                  QueryAnswer::Granted},
        QueryCase{"ServerDeviceBlocked", "microphone", kServer, kServer, kCameraAllowedMicrophoneBlocked,
                  QueryAnswer::Denied},
        QueryCase{"ServerCameraAllowed", "camera", kServer, kServer, kCameraAllowedMicrophoneBlocked,
                  QueryAnswer::Granted},
        // Another origin's own kept answers count for nothing.
        QueryCase{"OtherDevice", "geolocation", kOther, kServer, kOtherAllowedEverything,
                  QueryAnswer::Denied},
        QueryCase{"DeviceWithoutAServer", "camera", kServer, "", {}, QueryAnswer::Denied},
        QueryCase{"AnythingElseIsTheEngines", "midi", kServer, kServer, {}, QueryAnswer::EngineDecides},
        QueryCase{"AnythingElseOfOthersToo", "push", kOther, kServer, {}, QueryAnswer::EngineDecides}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// --- the frames a page says it has ---------------------------------------------------------------

TEST(FrameTally, CountsEachOriginsDocumentsInAndOut) {
    // Each "+ origin" adds one document of that origin and each "- origin" removes one; present()
    // lists the origins still above zero.
    host::FrameTally tally;
    // After these six messages a stands at one (two added, one removed), b at one and null at
    // zero, so null is not present.
    for (const char* message : {"+ http://a", "+ http://b", "+ http://a", "- http://a", "+ null", "- null"})
        tally.heard(message);
    EXPECT_EQ(tally.present(), (std::vector<std::string>{"http://a", "http://b"}));
    // This removal takes a from one to zero, so it leaves present().
    tally.heard("- http://a");
    tally.heard("- http://a");  // one more than came: nothing below none
    EXPECT_EQ(tally.present(), std::vector<std::string>{"http://b"});
    // The extra removal did not take a below zero, so a single addition brings it back.
    tally.heard("+ http://a");
    EXPECT_EQ(tally.present(), (std::vector<std::string>{"http://a", "http://b"}));
}

TEST(FrameTally, IgnoresWhatIsNoSuchMessage) {
    host::FrameTally tally;
    // A message must be a sign, one space and a non-empty origin; an empty message, a bare sign, a
    // missing space or an unknown sign changes nothing.
    for (const char* message : {"", "+", "+http://a", "* http://a", "x http://b"}) tally.heard(message);
    EXPECT_EQ(tally.present(), std::vector<std::string>{});
}

TEST(FrameOriginLines, AreTheLinesAsWrittenEmptyOnesIncluded) {
    EXPECT_EQ(host::FrameOriginLines("http://a"), std::vector<std::string>{"http://a"});
    // Splitting on each newline keeps the empty line as an empty entry, which RequestingOrigin
    // turns into nullopt.
    EXPECT_EQ(host::FrameOriginLines("http://a\n\nnull\nhttp://b"),
              (std::vector<std::string>{"http://a", "", "null", "http://b"}));
    // Empty input gives one empty entry, not an empty list.
    EXPECT_EQ(host::FrameOriginLines(""), std::vector<std::string>{""});
}

// --- what pages read of their notification permission ------------------------------------------

struct ScriptCase {
    const char* name;
    // The origin passed in. literal is how it must appear after "const trusted = " in the script,
    // quoted and escaped.
    std::string trusted;
    const char* literal;
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class NotificationScriptTest : public testing::TestWithParam<ScriptCase> {};

// The origin goes into the script as one string literal: nothing of it can end the literal.
TEST_P(NotificationScriptTest, HoldsTheTrustedOriginAsOneLiteral) {
    const std::string script = host::NotificationPermissionScript(GetParam().trusted);
    // Only the declaration line is looked for, by substring search, so the rest of the script is
    // free to change; the whole script is printed on failure.
    EXPECT_NE(script.find(std::string("const trusted = ") + GetParam().literal + ";\n"), std::string::npos)
        << script;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotificationScriptTest,
    testing::Values(ScriptCase{"Server", kServer, "\"http://127.0.0.1:8080\""},
                    ScriptCase{"Nobody", "", "\"\""},
                    ScriptCase{"QuoteAndBackslash", "x\";alert(1);\"\\", "\"x\\\";alert(1);\\\"\\\\\""},
                    ScriptCase{"LineBreak", "a\nb\u2028", "\"a\\u000ab\\u00e2\\u0080\\u00a8\""}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// --- the kept answers and zoom files -----------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string content;
    host::KeptAnswers answers;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseKeptAnswersTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseKeptAnswersTest, TakesWellFormedLinesAndSkipsTheRest) {
    // Each line is origin, device and answer split by tabs. It needs exactly three fields, a
    // non-empty origin, a known device name and "allow" or "block". A later line for the same
    // origin and device replaces the earlier one.
    const auto answers = host::ParseKeptAnswers(GetParam().content);
    EXPECT_EQ(answers, GetParam().answers);
    // What is read writes back to the same answers.
    EXPECT_EQ(host::ParseKeptAnswers(host::FormatKeptAnswers(answers)), answers);
}

// A trailing carriage return stays part of the answer field, so that line is skipped. A missing
// final newline still reads, and a line of binary bytes is skipped without stopping the lines
// after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseKeptAnswersTest,
    testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"OneLine", kServer + "\tlocation\tallow\n", {{kServer, {{Device::Location, true}}}}},
        ParseCase{"NoLastLineEnd", kServer + "\tclipboard\tblock", {{kServer, {{Device::Clipboard, false}}}}},
        ParseCase{
            "UnknownDeviceAndAnswerSkipped",
            kServer + "\tteleport\tallow\n" + kServer + "\tcamera\tmaybe\n" + kServer + "\tcamera\tallow\n",
            {{kServer, {{Device::Camera, true}}}}},
        ParseCase{
            "TooManyOrFewFieldsSkipped", kServer + "\tcamera\tallow\textra\n" + kServer + "\tcamera\n", {}},
        ParseCase{"EmptyOriginSkipped", "\tcamera\tallow\n", {}},
        ParseCase{"CarriageReturnMakesTheAnswerUnknown", kServer + "\tcamera\tallow\r\n", {}},
        ParseCase{"BinaryBytesSkipped",
                  std::string("\0\xff\t\x01\n", 5) + kOther + "\tmicrophone\tblock\n",
                  {{kOther, {{Device::Microphone, false}}}}},
        ParseCase{"LaterLineWins",
                  kServer + "\tcamera\tallow\n" + kServer + "\tcamera\tblock\n",
                  {{kServer, {{Device::Camera, false}}}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ParseZoomLevels, TakesLevelsWithinTheRangeAndSkipsTheRest) {
    const std::string content = kServer + "\t1.25\n" + kOther +
                                "\t1e400\nhttp://a\tnan\nhttp://b\t-2\nhttp://c\t10\n" +
                                "http://d\t0.1\nhttp://e\t1.5x\nhttp://f\t\nhttp://g\t0.5\n";
    const host::ZoomLevels expected = {{kServer, 1.25}, {"http://g", 0.5}};
    EXPECT_EQ(host::ParseZoomLevels(content), expected);
    EXPECT_EQ(host::ParseZoomLevels(host::FormatZoomLevels(expected)), expected);
    // One line is origin, tab, level and newline, and 1.1 is written as 1.1.
    EXPECT_EQ(host::FormatZoomLevels({{kServer, 1.1}}), kServer + "\t1.1\n");
    // An origin that would break the file's lines is never written.
    EXPECT_EQ(host::FormatZoomLevels({{"http://a\nhttp://b", 2.0}}), "");
}

// --- reading files of the website data folder --------------------------------------------------

class ReadDataFileTest : public testing::Test {
protected:
    // Each test gets a fresh folder; mkdtemp replaces the XXXXXX of the pattern in place, and a
    // failure throws so no test runs against a missing folder.
    ReadDataFileTest() {
        std::string pattern = (fs::temp_directory_path() / "rozidarude-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
    }
    // Removes the folder with whatever the test made in it; remove_all deletes the symlink itself
    // and does not follow it to /dev/zero.
    ~ReadDataFileTest() override { fs::remove_all(folder_); }
    std::string path(const char* name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

TEST_F(ReadDataFileTest, ReadsARegularFileOfSaneSize) {
    std::ofstream(path("answers")) << "a\tb\n";
    std::string problem;
    // With no cap given, these few bytes come back whole and problem stays empty.
    EXPECT_EQ(host::ReadDataFile(path("answers"), problem), "a\tb\n");
    EXPECT_EQ(problem, "");
}

TEST_F(ReadDataFileTest, AMissingFileIsEmptyWithoutAProblem) {
    // problem starts non-empty to show that ReadDataFile clears it. A missing file counts as no
    // data, not as a problem.
    std::string problem = "left over";
    EXPECT_EQ(host::ReadDataFile(path("none"), problem), "");
    EXPECT_EQ(problem, "");
}

struct OddFileCase {
    const char* name;
    // Creates the odd file at the given path; problem is the text the reported problem must hold
    // besides the path.
    void (*make)(const std::string& path);
    const char* problem;
};
void PrintTo(const OddFileCase& c, std::ostream* os) { *os << c.name; }

// Joins the temporary-folder fixture with the OddFileCase parameter, so each odd file is made in
// its own fresh folder.
class ReadOddDataFile : public ReadDataFileTest, public testing::WithParamInterface<OddFileCase> {};

// Each returns at once (a FIFO without a writer would otherwise hang the read, and /dev/zero
// never ends) and reads as empty, saying why.
TEST_P(ReadOddDataFile, ReadsAsEmptyAndSaysWhy) {
    GetParam().make(path("file"));
    std::string problem;
    // A cap of 1024 bytes is passed, so 1025 bytes already exceed it; the returned text must be
    // empty, not a truncated read.
    EXPECT_EQ(host::ReadDataFile(path("file"), problem, 1024), "");
    // The problem must name the file's path as well as the reason.
    EXPECT_NE(problem.find(path("file")), std::string::npos) << problem;
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOddDataFile,
    testing::Values(
        OddFileCase{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                    "not a regular file"},
        OddFileCase{"LinkToDevZero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
                    "not a regular file"},
        OddFileCase{"Folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
        OddFileCase{"LargerThanTheCap",
                    [](const std::string& p) { std::ofstream(p) << std::string(1025, 'x'); },
                    "larger than 1024 bytes"},
        OddFileCase{"SparseAndHuge",
                    [](const std::string& p) {
                        // An empty file grown by resize_file to 2^40 bytes holds no written data,
                        // yet its size alone exceeds the cap.
                        std::ofstream(p).close();
                        fs::resize_file(p, 1ull << 40);
                    },
                    "larger than 1024 bytes"}),
    [](const testing::TestParamInfo<OddFileCase>& info) { return info.param.name; });
