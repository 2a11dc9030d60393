/*
 * Tests the dialog's commit of a server address. The typed text is compared, trimmed of spaces,
 * with the stored first line, and the file is replaced only when the two differ; the text is then
 * opened as typed, in a fixed order of trace steps. Broken file system calls or a broken file must
 * leave the dialog, its text and the old file in place and report one message until the user
 * repairs things. Broken calls are swapped into calls_ before start() and switched by a shared
 * flag. Another group covers an unwritable file, where Open Without Saving is answered, and the
 * keys the dialog reacts to.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "tests/support/program_fixture.h"

using testsupport::ProgramTest;

namespace {

// The stored address is down: the first navigation to it fails and brings up the dialog.
// Later navigations succeed, so what a commit opens stays open.
auto failFirstServerNavigation() {
    return [failed = false](std::string_view address) mutable {
        if (failed || address == "about:blank") return false;
        failed = true;
        return true;
    };
}

}  // namespace

// One row of the commit table; each row runs once per Trigger.
struct CommitCase {
    const char* name;
    // May be empty: a zero-byte file is still a file, unlike a removed one.
    std::string stored;  // the file's bytes when the dialog comes up
    // The file is deleted after the dialog is up, so the commit finds no stored line and must
    // create the file.
    bool removedBeforeCommit;
    std::string typed;
    // Expected bytes after the commit: the typed text untrimmed plus CR LF when written, otherwise
    // the stored bytes unchanged.
    std::string fileAfter;
    bool written;  // false: the file is not touched at all
};

// Lets the test framework print the case name instead of the struct's bytes.
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

// Combined with the 13 table rows, this gives 26 tests.
enum class Trigger { EnterInText1, ClickOnOK };

// Puts the permissions back so the program folder can be removed after the test.
class UnwritableAddressFile : public ProgramTest {
protected:
    // The error_code overloads keep the destructor from throwing when a test never created the
    // file or folder permissions already allow it.
    ~UnwritableAddressFile() override {
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms(0755), ignored);
        std::filesystem::permissions(filePath(), std::filesystem::perms(0644), ignored);
    }
};

class Commit : public ProgramTest, public testing::WithParamInterface<std::tuple<CommitCase, Trigger>> {};

TEST_P(Commit, StoresWhenTheTrimmedTextDiffersAndOpensTheTextAsTyped) {
    const auto& [row, trigger] = GetParam();
    writeFile(row.stored);
    host().failNavigations(failFirstServerNavigation());
    start();
    expectRunning();
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    ASSERT_EQ(window("Dialog")->showMode(), host::ShowMode::Modeless);
    if (row.removedBeforeCommit) std::filesystem::remove(filePath());
    // Empty for the removed-file row; the written branch then skips the inode comparison.
    const auto before = testsupport::stampOf(filePath());

    host().typeText("Dialog", "Text1", row.typed);
    if (trigger == Trigger::EnterInText1)
        host().pressKey("Dialog", "Text1", 13);
    else
        host().click("Dialog", "OKButton");
    // Clearing here makes the positions below count only steps after the commit.
    host().clearTrace();
    host().runUntilIdle();
    expectRunning();

    EXPECT_EQ(fileBytes(), row.fileAfter);
    const auto after = testsupport::stampOf(filePath());
    ASSERT_TRUE(after.has_value());
    // A write is a rename of a new file, so the inode changes even when the old and new bytes are
    // equal.
    if (row.written) {
        // Written by replacement, so a write shows as a new file even when the bytes are equal.
        if (before) {
            EXPECT_NE(after->inode, before->inode) << "the file must be rewritten";
        }
    } else {
        // Untouched means the same inode and the same modification time, down to the nanosecond.
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(after->inode, before->inode) << "the file must not be touched";
        EXPECT_EQ(after->modified.tv_sec, before->modified.tv_sec);
        EXPECT_EQ(after->modified.tv_nsec, before->modified.tv_nsec);
    }
    EXPECT_EQ(navigations(), std::vector<std::string>{row.typed}) << traceText();
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Form1")->shown());
    // Navigate, three pumps, close the dialog, show the main window: in that order.
    const long navigated = positionOf("navigate Form1.WebBrowser1 " + row.typed);
    const long closed = positionOf("unload Dialog");
    // Exactly three pumps between the navigation and the dialog's unload.
    EXPECT_EQ(linesStartingWith("pump").size(), 3u) << traceText();
    EXPECT_LT(navigated, positionOf("pump"));
    EXPECT_LT(positionOf("pump"), closed);
    EXPECT_LT(closed, positionOf("show Form1 modeless")) << traceText();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Commit,
    testing::Combine(
        testing::Values(
            CommitCase{"no_file", "http://down\r\n", true, "  http://new  ", "  http://new  \r\n", true},
            CommitCase{"equal", "http://down\r\n", false, "http://down", "http://down\r\n", false},
            CommitCase{"differs_only_by_end_spaces", "http://down\r\n", false, "  http://down ",
                       "http://down\r\n", false},
            CommitCase{"stored_line_with_end_spaces", " http://down \r\n", false, " http://down ",
                       " http://down \r\n", true},
            CommitCase{"case_only", "http://Down\r\n", false, "http://down", "http://down\r\n", true},
            CommitCase{"tab_is_not_trimmed", "http://down\r\n", false, "\thttp://down", "\thttp://down\r\n",
                       true},
            CommitCase{"only_the_first_line_compared", "http://down\r\nsecond\r\n", false, "http://down",
                       "http://down\r\nsecond\r\n", false},
            CommitCase{"empty_text_empty_stored", "\r\n", false, "", "\r\n", false},
            CommitCase{"empty_text_non_empty_stored", "http://down\r\n", false, "", "\r\n", true},
            CommitCase{"spaces_only_empty_stored", "\r\n", false, "   ", "\r\n", false},
            CommitCase{"spaces_only_non_empty_stored", "http://down\r\n", false, "   ", "   \r\n", true},
            CommitCase{"zero_byte_file_new_text", "", false, "http://new", "http://new\r\n", true},
            CommitCase{"zero_byte_file_empty_text", "", false, "", "", false}),
        testing::Values(Trigger::EnterInText1, Trigger::ClickOnOK)),
    [](const testing::TestParamInfo<std::tuple<CommitCase, Trigger>>& info) {
        // Gives names such as "case_only_enter" and "case_only_ok".
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Trigger::EnterInText1 ? "_enter" : "_ok");
    });

// Mimics a failing system call: errno carries the code that FileError later turns into text.
int failWith(int error) {
    errno = error;
    return -1;
}

// One way a commit can fail, with the message expected for it.
struct CommitFailureCase {
    const char* name;
    // Broken calls fail only while *fault is true: from when the dialog is up until the repair.
    void (*inject)(store::FileSystemCalls& calls, const std::shared_ptr<bool>& fault);
    // Breaks and mends the file itself.
    void (*prepare)(const std::filesystem::path& file);
    void (*repair)(const std::filesystem::path& file);
    // Its strerror text must appear in the message.
    int expectedError;
    const char* action;  // "read" or "write": which step failed
};
void PrintTo(const CommitFailureCase& c, std::ostream* os) { *os << c.name; }

class CommitWriteFailure : public ProgramTest, public testing::WithParamInterface<CommitFailureCase> {};

TEST_P(CommitWriteFailure, BackKeepsTheDialogAndTheTextAndNavigatesNothingUntilTheUserFixesIt) {
    const CommitFailureCase& row = GetParam();
    // Shared with the injected lambdas; it stays false through start(), so the first read and the
    // dialog's setup succeed.
    auto fault = std::make_shared<bool>(false);
    row.inject(calls_, fault);
    writeFile("http://down\r\n");
    host().failNavigations(failFirstServerNavigation());
    start();
    ASSERT_NE(window("Dialog"), nullptr) << traceText();
    *fault = true;
    row.prepare(filePath());
    // The question after the failure gets the non-default choice, which this test expects to keep
    // the dialog open.
    host().answerQuestions({host::Host::Choice::Other});
    host().typeText("Dialog", "Text1", "http://new");
    host().pressKey("Dialog", "Text1", 13);
    host().clearTrace();
    host().runUntilIdle();
    expectRunning();

    ASSERT_EQ(host().messages().size(), 1u) << traceText();
    const std::string& message = host().messages()[0];
    EXPECT_NE(message.find(filePath().string()), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(row.expectedError)), std::string::npos) << message;
    EXPECT_NE(message.find(std::string("cannot ") + row.action), std::string::npos) << message;
    EXPECT_EQ(fileBytes(), "http://down\r\n");
    // The failed write removes its temporary file, so the folder holds only the address file.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1)
        << "nothing left beside the file";
    EXPECT_TRUE(navigations().empty()) << traceText();
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Dialog")->shown());
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://new");

    // Once the file can be written, OK stores and opens the text still in the box.
    *fault = false;
    row.repair(filePath());
    host().click("Dialog", "OKButton");
    host().runUntilIdle();
    expectRunning();
    // Still one message: the successful retry asks nothing.
    EXPECT_EQ(host().messages().size(), 1u);
    EXPECT_EQ(fileBytes(), "http://new\r\n");
    EXPECT_EQ(viewAddress(), "http://new");
    EXPECT_EQ(window("Dialog"), nullptr);
}

// For cases that break the file itself rather than the calls.
void noBrokenCalls(store::FileSystemCalls&, const std::shared_ptr<bool>&) {}
// For cases that break only the calls.
void untouched(const std::filesystem::path&) {}

INSTANTIATE_TEST_SUITE_P(
    Table, CommitWriteFailure,
    testing::Values(
        CommitFailureCase{"read_only_file", noBrokenCalls,
                          [](const std::filesystem::path& f) {
                              // With no write bit, the replaced-file check refuses with EACCES,
                              // also for root, who passes the access test.
                              std::filesystem::permissions(f, std::filesystem::perms(0444));
                          },
                          [](const std::filesystem::path& f) {
                              std::filesystem::permissions(f, std::filesystem::perms(0644));
                          },
                          EACCES, "write"},
        CommitFailureCase{"disk_full",
                          [](store::FileSystemCalls& calls, const std::shared_ptr<bool>& fault) {
                              // Each write fails with ENOSPC while the fault is on; WriteAll
                              // returns it and the temporary file is unlinked.
                              calls.write = [fault](int fd, const void* data, std::size_t size) -> long {
                                  if (*fault) return failWith(ENOSPC);
                                  return ::write(fd, data, size);
                              };
                          },
                          untouched, untouched, ENOSPC, "write"},
        CommitFailureCase{"folder_not_writable",
                          [](store::FileSystemCalls& calls, const std::shared_ptr<bool>& fault) {
                              calls.open = [fault](int folder, const char* path, int flags, unsigned mode) {
                                  // Only creation is refused, which is the temporary file; the
                                  // read of the stored line opens without O_CREAT and still
                                  // succeeds.
                                  if (*fault && (flags & O_CREAT)) return failWith(EACCES);
                                  return ::openat(folder, path, flags, static_cast<mode_t>(mode));
                              };
                          },
                          untouched, untouched, EACCES, "write"},
        CommitFailureCase{"replace_fails",
                          [](store::FileSystemCalls& calls, const std::shared_ptr<bool>& fault) {
                              // Fails after the temporary file is written and flushed, so the old
                              // file must survive the last step too.
                              calls.rename = [fault](int folder, const char* from, const char* to) {
                                  if (*fault) return failWith(EIO);
                                  return ::renameat(folder, from, folder, to);
                              };
                          },
                          untouched, untouched, EIO, "write"},
        // The commit reads the stored line to compare; that read failing is reported the same way.
        CommitFailureCase{"stored_file_unreadable",
                          [](store::FileSystemCalls& calls, const std::shared_ptr<bool>& fault) {
                              calls.open = [fault](int folder, const char* path, int flags, unsigned mode) {
                                  // Only the read's open fails, so the message says "cannot read"
                                  // before any write begins.
                                  if (*fault && !(flags & O_CREAT)) return failWith(EACCES);
                                  return ::openat(folder, path, flags, static_cast<mode_t>(mode));
                              };
                          },
                          untouched, untouched, EACCES, "read"}),
    [](const testing::TestParamInfo<CommitFailureCase>& info) { return info.param.name; });

// A file the user may not write (an administrator's, a read-only folder): the default answer
// opens the typed address for this run, and the run goes on using it.
TEST_F(UnwritableAddressFile, OpenWithoutSavingUsesTheTypedAddressForTheRunAndLeavesTheFile) {
    writeFile("http://down:8080/start\r\n");
    // Read-only for this user; the destructor makes it writable again for cleanup.
    std::filesystem::permissions(filePath(), std::filesystem::perms(0444));
    const auto before = testsupport::stampOf(filePath());
    // Any address containing "down" fails, so the stored address brings up the dialog.
    host().failNavigations(
        [](std::string_view address) { return address.find("down") != std::string_view::npos; });
    start();
    ASSERT_NE(window("Dialog"), nullptr) << traceText();

    host().typeText("Dialog", "Text1", "http://up:8080/start");
    host().pressKey("Dialog", "Text1", 13);
    host().runUntilIdle();
    expectRunning();
    ASSERT_EQ(host().messages().size(), 1u);
    EXPECT_NE(host().messages()[0].find(filePath().string()), std::string::npos) << host().messages()[0];
    // The question's default answer, Open Without Saving, is taken.
    EXPECT_TRUE(
        traced("question " + host().messages()[0] + " [Open Without Saving] [Back] -> Open Without Saving"))
        << traceText();
    EXPECT_EQ(viewAddress(), "http://up:8080/start");
    EXPECT_EQ(window("Dialog"), nullptr);
    EXPECT_EQ(fileBytes(), "http://down:8080/start\r\n");
    const auto after = testsupport::stampOf(filePath());
    ASSERT_TRUE(before && after);
    // Same inode: nothing was written.
    EXPECT_EQ(after->inode, before->inode);

    // For the rest of the run the dialog shows the address in use, and OK on it asks nothing more.
    host().contextCommand("Form1", "WebBrowser1", app::kSetServerCommand);
    host().runUntilIdle();
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_EQ(window("Dialog")->text("Text1"), "http://up:8080/start");
    host().click("Dialog", "OKButton");
    host().runUntilIdle();
    expectRunning();
    // Still one message: OK on the address already in use asks no second question.
    EXPECT_EQ(host().messages().size(), 1u) << traceText();
    EXPECT_EQ(viewAddress(), "http://up:8080/start");
}

TEST_F(UnwritableAddressFile, OnTheFirstRunTheAddressOpenedWithoutSavingIsTheOneOpened) {
    // A read-only folder, as root sees one too: nothing can be created in it.
    calls_.open = [](int folder, const char* path, int flags, unsigned mode) {
        if ((flags & O_CREAT) != 0) return failWith(EROFS);
        return ::openat(folder, path, flags, mode);
    };
    // Typed before start(): with no file, the dialog comes up during start and this queued input
    // commits it.
    host().typeText("Dialog", "Text1", "http://typed:8080/");
    host().pressKey("Dialog", "Text1", 13);
    start();
    expectRunning();
    ASSERT_EQ(host().messages().size(), 1u) << traceText();
    EXPECT_NE(host().messages()[0].find(std::strerror(EROFS)), std::string::npos) << host().messages()[0];
    // No file was created, not even an empty one.
    EXPECT_FALSE(fileBytes().has_value());
    EXPECT_EQ(viewAddress(), "http://typed:8080/") << traceText();
    EXPECT_TRUE(window("Form1")->shown());
}

class DialogKeys : public ProgramTest {};

TEST_F(DialogKeys, OnlyEnterCommitsFromTheTextBox) {
    writeFile("http://down\r\n");
    host().failNavigations(failFirstServerNavigation());
    start();
    host().typeText("Dialog", "Text1", "http://new");
    // Escape neither closes nor commits the dialog.
    host().pressKey("Dialog", "Text1", 27);  // Escape
    // Code 10 is a line feed, not Enter (13), so it does not commit.
    host().pressKey("Dialog", "Text1", 10);  // Ctrl+Enter gives a line feed, not Enter
    host().runUntilIdle();
    expectRunning();
    ASSERT_NE(window("Dialog"), nullptr);
    EXPECT_TRUE(window("Dialog")->shown());
    EXPECT_EQ(fileBytes(), "http://down\r\n");
}

TEST_F(DialogKeys, FocusGoesBackToTheTextBoxEachTimeTheDialogIsActivatedFromTheMainWindow) {
    writeFile("http://down\r\n");
    host().failNavigations(failFirstServerNavigation());
    start();
    EXPECT_EQ(window("Dialog")->focusedControl(), "Text1");
    // The dialog's first showing puts focus in Text1 once.
    EXPECT_EQ(linesStartingWith("focus Dialog.Text1").size(), 1u);

    // Coming back from the main window counts as one activation.
    host().activate("Form1");
    host().activate("Dialog");
    // Another program in between does not make the dialog active again in the program's eyes.
    host().activate("Dialog");
    host().runUntilIdle();
    EXPECT_EQ(linesStartingWith("focus Dialog.Text1").size(), 2u) << traceText();
}
