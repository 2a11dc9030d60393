/*
 * Tests store::ServerAddressFile, which keeps one server address in a file named srvset.con in a
 * folder that a callback names. ServerAddressExists accepts only a regular file, reached directly
 * or through a link. A read gives the first line up to a carriage return, capped at
 * kMaxServerAddressBytes with a warning on stderr, and never changes the file. A write replaces
 * the file with the text plus CRLF: it writes a temporary file created beside it and renames it
 * into place, keeping permissions, owner, group and a symlink. It refuses links and folders
 * another user could change. Failures throw store::FileError with errno and path. FileSystemCalls
 * lets tests replace open, write, fsync and rename to observe or break them.
 */
#include "store/server_address_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// A unique folder for one test. The destructor removes it with everything inside, whatever the
// test did to it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X's in place, so the string's own buffer is passed and then
        // used as the path.
        std::string pattern = (fs::temp_directory_path() / "rozidarude-store-XXXXXX").string();
        // Without a folder no test can run, so construction fails loudly.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Gives the owner full rights on the folder first, so remove_all can still list and delete
        // its entries if a test narrowed them. The error_code overloads keep the destructor from
        // throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // The file name the store uses inside its folder; the tests rely on it.
    fs::path file() const { return path_ / "srvset.con"; }

private:
    fs::path path_;
};

void writeBytes(const fs::path& path, const std::string& bytes) {
    // Binary and truncating, so the file holds exactly these bytes, CR and NUL included, and
    // nothing of an earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads every byte to end of file, NUL bytes included, into one string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in the folder besides the address file: a failed write must leave nothing behind.
int strayFiles(const fs::path& folder) {
    // Counts every entry but the address file, such as a temporary file left behind by a write.
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "srvset.con") ++count;
    return count;
}

// Collects what is written to the standard error stream while it lives.
class StderrCapture {
public:
    // Flushing first keeps output buffered earlier from landing in the capture. dup keeps the old
    // descriptor 2, and dup2 points descriptor 2 at the temporary file.
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { finish(); }
    // Setting saved_ to -1 makes a second call, such as the destructor's, return empty without
    // touching the descriptors. stderr is restored before the captured text is read, so gtest's
    // own output after this goes to the terminal again.
    std::string finish() {
        if (saved_ < 0) return {};
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        std::string text;
        // The capture was written through descriptor 2, so the FILE is rewound to read it from its
        // first byte.
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        std::fclose(file_);
        return text;
    }

private:
    std::FILE* file_;
    int saved_ = -1;
};

// Builds the object under test for a TempFolder. The default seams are the real system calls, and
// tests pass altered ones to inject errors.
store::ServerAddressFile fileIn(const TempFolder& folder,
                                store::FileSystemCalls calls = store::FileSystemCalls::system()) {
    // Captures the folder path as a string by value, so the callback does not refer back to the
    // TempFolder.
    return store::ServerAddressFile([path = folder.path().string()] { return path; }, std::move(calls));
}

}  // namespace

// One row: the file's exact bytes and the address a read must give.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::string expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadServerAddress : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadServerAddress, GivesTheFirstLineUpToTheCarriageReturn) {
    TempFolder folder;
    writeBytes(folder.file(), GetParam().bytes);
    auto file = fileIn(folder);
    // A read is only made on a file that counts as existing.
    ASSERT_TRUE(file.ServerAddressExists());
    EXPECT_EQ(file.ReadServerAddress(), GetParam().expected);
    // Compares all the bytes afterwards, so a read that rewrote or trimmed the file fails here.
    EXPECT_EQ(readBytes(folder.file()), GetParam().bytes) << "reading must not touch the file";
}

// Only a CR ends the line: a lone LF is kept, and several LF-separated addresses come back as one.
// No byte is checked or dropped, so NUL bytes, control characters, spaces and invalid UTF-8 are
// all returned as written. An empty file gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadServerAddress,
    testing::Values(ReadCase{"crlf", "http://tovel:8080/app\r\n", "http://tovel:8080/app"},
                    ReadCase{"several_lines", "http://first\r\nhttp://second\r\n", "http://first"},
                    ReadCase{"no_line_end", "http://tovel/x?y=1", "http://tovel/x?y=1"},
                    ReadCase{"lone_lf_stays", "http://a\nhttp://b\n", "http://a\nhttp://b\n"},
                    ReadCase{"cr_alone_ends_the_line", "http://a\rhttp://b", "http://a"},
                    ReadCase{"empty_first_line", "\r\nhttp://second\r\n", ""}, ReadCase{"zero_bytes", "", ""},
                    ReadCase{"spaces_kept", "  http://tovel  \r\n", "  http://tovel  "},
                    ReadCase{"tab_kept", "\thttp://tovel\t\r\n", "\thttp://tovel\t"},
                    ReadCase{"not_utf8", "http://tovel/\xff\xfe\xc3(\r\n", "http://tovel/\xff\xfe\xc3("},
                    ReadCase{"nul_byte", std::string("http://a\0b\r\n", 12), std::string("http://a\0b", 10)},
                    ReadCase{"only_nul_bytes", std::string("\0\0\0", 3), std::string("\0\0\0", 3)},
                    ReadCase{"control_characters", "http://a\x01\x08\x1b[2J\x7f\f\v\r\n",
                             "http://a\x01\x08\x1b[2J\x7f\f\v"},
                    ReadCase{"overlong_and_surrogate_utf8", "http://\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\r\n",
                             "http://\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80"},
                    ReadCase{"truncated_utf8_before_the_line_end", "http://t\xc3\xb6vel\xe2\x82\r\n",
                             "http://t\xc3\xb6vel\xe2\x82"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// One row of the length bound: a first line of lineBytes copies of 'a', followed by after.
struct BoundCase {
    const char* name;
    std::size_t lineBytes;  // length of the first line
    const char* after;      // what follows it
    std::size_t expectedBytes;
    bool warns;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class ReadServerAddressBound : public testing::TestWithParam<BoundCase> {};

TEST_P(ReadServerAddressBound, CutsALongLineWithAWarningNamingTheFile) {
    TempFolder folder;
    // The file content is built at run time, because the lengths depend on kMaxServerAddressBytes.
    const std::string bytes = std::string(GetParam().lineBytes, 'a') + GetParam().after;
    writeBytes(folder.file(), bytes);
    auto file = fileIn(folder);
    // Capturing starts after the object is built, so only the read's own output is checked.
    StderrCapture capture;
    const std::string address = file.ReadServerAddress();
    // Restores stderr before any assertion, so gtest's messages are not swallowed into the
    // capture.
    const std::string warning = capture.finish();
    EXPECT_EQ(address, std::string(GetParam().expectedBytes, 'a'));
    if (GetParam().warns) {
        EXPECT_NE(warning.find("warning"), std::string::npos) << warning;
        EXPECT_NE(warning.find(folder.file().string()), std::string::npos) << warning;
    } else {
        // A line within the bound must produce no output at all, not just no warning.
        EXPECT_EQ(warning, "");
    }
    EXPECT_EQ(readBytes(folder.file()), bytes) << "reading must not touch the file";
}

constexpr std::size_t kMax = store::kMaxServerAddressBytes;
// A line of exactly kMax bytes passes without a warning, whether or not a line end follows. One
// byte more is cut to kMax with a warning. In the last row the CR sits 100 bytes past the bound,
// and the result is still kMax bytes, not the line up to the CR.
INSTANTIATE_TEST_SUITE_P(Cases, ReadServerAddressBound,
                         testing::Values(BoundCase{"exactly_the_bound", kMax, "\r\n", kMax, false},
                                         BoundCase{"exactly_the_bound_at_the_end", kMax, "", kMax, false},
                                         BoundCase{"one_past_the_bound", kMax + 1, "\r\n", kMax, true},
                                         BoundCase{"endless_line", kMax * 3, "", kMax, true},
                                         // The cut falls inside a read of the file, not at its start.
                                         BoundCase{"line_end_past_the_bound", kMax + 100, "\rhttp://b\r\n",
                                                   kMax, true}),
                         [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// A file of hundreds of megabytes without a line end, read in a child process so that the
// read's own peak memory is known: it must neither take the file into memory nor touch it.
TEST(ReadServerAddressBound, AHugeFileWithoutLineEndIsReadInBoundedMemory) {
    // Tests that a very long line is cut without loading it into memory, and that the file is left
    // as it was.
    TempFolder folder;
    // 300 MiB, far above the bound, so reading the whole line would show in the memory figure.
    constexpr long long kHugeBytes = 300LL * 1024 * 1024;
    writeBytes(folder.file(), "http://tovel/");
    // Sparse: zero bytes, and no CR, up to the end; made at once and taking no disk space.
    ASSERT_EQ(::truncate(folder.file().c_str(), kHugeBytes), 0) << std::strerror(errno);
    struct stat before {};
    // The size, inode and modification time before the read, to compare afterwards.
    ASSERT_EQ(::stat(folder.file().c_str(), &before), 0);
    const fs::path warnings = folder.path() / "stderr.txt";

    int report[2];
    // The child sends two longs back through this pipe: its peak memory growth and the address
    // length.
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    // The child redirects stderr into a file the parent reads afterwards. Its distinct exit codes
    // 10, 11 and 12 tell which step failed, and _exit ends it without running exit handlers.
    if (child == 0) {
        ::close(report[0]);
        const int log = ::open(warnings.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log < 0 || ::dup2(log, STDERR_FILENO) < 0) ::_exit(10);
        // ru_maxrss is the peak resident size, which Linux counts in KiB, so the difference after
        // the read is how far the read raised that peak.
        struct rusage start {};
        ::getrusage(RUSAGE_SELF, &start);
        std::size_t length = 0;
        // An exception must not escape into the forked copy of the test runner, so it becomes exit
        // code 11.
        try {
            length = fileIn(folder).ReadServerAddress().size();
        } catch (...) {
            ::_exit(11);
        }
        struct rusage end {};
        ::getrusage(RUSAGE_SELF, &end);
        const long figures[2] = {end.ru_maxrss - start.ru_maxrss, static_cast<long>(length)};
        if (::write(report[1], figures, sizeof figures) != sizeof figures) ::_exit(12);
        ::_exit(0);
    }
    ::close(report[1]);
    // Start values that no real report would hold. The byte count checked below catches a short
    // read as well.
    long figures[2] = {-1, -1};
    const auto got = ::read(report[0], figures, sizeof figures);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The figures are trusted only after the child exited normally with 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reading child failed: " << status;
    ASSERT_EQ(got, static_cast<long>(sizeof figures));

    const long peakGrowthKiB = figures[0];
    // The read stopped at the bound, although no line end exists in 300 MiB.
    EXPECT_EQ(figures[1], static_cast<long>(store::kMaxServerAddressBytes));
    // A reader that took the whole line into memory would grow by the file's 300 MiB; the bound
    // leaves room for the allocator and the sanitizers' bookkeeping, and no more.
    EXPECT_LT(peakGrowthKiB, kHugeBytes / 1024 / 20) << "peak memory grew by " << peakGrowthKiB << " KiB";
    const std::string warning = readBytes(warnings);
    // The warning the child wrote into the redirected stderr must name the file.
    EXPECT_NE(warning.find(folder.file().string()), std::string::npos) << warning;

    struct stat after {};
    ASSERT_EQ(::stat(folder.file().c_str(), &after), 0);
    // Same size, inode and modification time: the file was neither rewritten nor replaced.
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// make builds whatever should stand at the file's path, or leaves it empty.
struct ExistsCase {
    const char* name;
    void (*make)(const fs::path& file);
    bool exists;
};
void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.name; }

class ServerAddressExists : public testing::TestWithParam<ExistsCase> {};

TEST_P(ServerAddressExists, CountsOnlyRegularFiles) {
    TempFolder folder;
    GetParam().make(folder.file());
    EXPECT_EQ(fileIn(folder).ServerAddressExists(), GetParam().exists);
}

// A zero-byte file counts as existing. A directory, a FIFO and a dangling link do not, while a
// link to a regular file does.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddressExists,
    testing::Values(
        ExistsCase{"missing", [](const fs::path&) {}, false},
        ExistsCase{"regular_file", [](const fs::path& f) { writeBytes(f, "http://x\r\n"); }, true},
        ExistsCase{"zero_bytes", [](const fs::path& f) { writeBytes(f, ""); }, true},
        ExistsCase{"directory", [](const fs::path& f) { fs::create_directory(f); }, false},
        ExistsCase{"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        ExistsCase{"symlink_to_file",
                   [](const fs::path& f) {
                       writeBytes(f.parent_path() / "real.con", "http://x\r\n");
                       // The relative target is resolved against the link's own folder, so it
                       // points at real.con beside it.
                       fs::create_symlink("real.con", f);
                   },
                   true},
        ExistsCase{"dangling_symlink", [](const fs::path& f) { fs::create_symlink("nowhere", f); }, false}),
    [](const testing::TestParamInfo<ExistsCase>& info) { return info.param.name; });

// before holds the content of an old file, or is empty when no file exists yet. after holds the
// exact bytes expected once the write is done.
struct WriteCase {
    const char* name;
    std::optional<std::string> before;
    std::string text;
    std::string after;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteServerAddress : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteServerAddress, LeavesExactlyOneLine) {
    TempFolder folder;
    if (GetParam().before) writeBytes(folder.file(), *GetParam().before);
    auto file = fileIn(folder);
    // The folder callback names the folder, so the file is created there when missing.
    file.WriteServerAddress(GetParam().text);
    EXPECT_EQ(readBytes(folder.file()), GetParam().after);
    // The temporary file used for the write must be gone after a successful write.
    EXPECT_EQ(strayFiles(folder.path()), 0);
    // The text has no CR, so reading stops at the CRLF the write added and gives the text back
    // unchanged.
    EXPECT_EQ(file.ReadServerAddress(), GetParam().text) << "a text without CR comes back equal";
}

// The file always ends up as the text plus CRLF: an empty text gives the two bytes alone, and all
// lines of an old file are replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteServerAddress,
    testing::Values(WriteCase{"creates_the_file", std::nullopt, "http://tovel:81/a", "http://tovel:81/a\r\n"},
                    WriteCase{"empty_text_is_two_bytes", std::nullopt, "", "\r\n"},
                    WriteCase{"spaces_written", std::nullopt, "  http://x  ", "  http://x  \r\n"},
                    WriteCase{"replaces_several_lines", "http://old\r\nsecond\r\nthird", "http://new",
                              "http://new\r\n"},
                    WriteCase{"replaces_a_longer_line", "http://a-much-longer-address/path\r\n", "http://b",
                              "http://b\r\n"},
                    WriteCase{"utf8_kept", std::nullopt, "http://tövel/ä", "http://tövel/ä\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Writing through a symlink replaces the target's content. The link itself stays, and the target
// keeps its 0640 mode.
TEST(WriteServerAddressKeeps, PermissionsAndSymlink) {
    TempFolder folder;
    writeBytes(folder.path() / "real.con", "http://old\r\n");
    fs::permissions(folder.path() / "real.con", fs::perms(0640));
    fs::create_symlink("real.con", folder.file());
    fileIn(folder).WriteServerAddress("http://new");
    EXPECT_TRUE(fs::is_symlink(folder.file()));
    // The new content is in the link's target.
    EXPECT_EQ(readBytes(folder.path() / "real.con"), "http://new\r\n");
    EXPECT_EQ(fs::status(folder.path() / "real.con").permissions(), fs::perms(0640));
}

// A link whose target does not exist yet gets that target created as a regular file in etc, and
// reading back through the link finds the address.
TEST(WriteServerAddressKeeps, ASymlinkWhoseTargetDoesNotExistYet) {
    TempFolder folder;
    fs::create_directory(folder.path() / "etc");
    fs::create_symlink("etc/srvset.con", folder.file());
    fileIn(folder).WriteServerAddress("http://first");
    EXPECT_TRUE(fs::is_symlink(folder.file()));
    EXPECT_EQ(readBytes(folder.path() / "etc" / "srvset.con"), "http://first\r\n");
    EXPECT_EQ(fileIn(folder).ReadServerAddress(), "http://first");
}

// A link to itself cannot be resolved. The write throws FileError carrying ELOOP and leaves the
// link as it is.
TEST(WriteServerAddressKeeps, ASymlinkLoopIsRefused) {
    TempFolder folder;
    fs::create_symlink("srvset.con", folder.file());
    try {
        fileIn(folder).WriteServerAddress("http://x");
        FAIL() << "a link to itself was written through";
    } catch (const store::FileError& error) {
        EXPECT_EQ(error.errorNumber(), ELOOP);
    }
    EXPECT_TRUE(fs::is_symlink(folder.file()));
}

// What a folder holds, entry by entry, with each regular file's bytes and permissions: a
// failed operation must leave it exactly as it was, with nothing left behind.
std::map<std::string, std::string> folderState(const fs::path& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto status = fs::symlink_status(entry.path());
        std::string what;
        if (fs::is_symlink(status))
            what = "symlink to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            what = "file " + std::to_string(static_cast<unsigned>(status.permissions())) + " " +
                   readBytes(entry.path());
        else if (fs::is_directory(status))
            what = "folder";
        else
            what = "other";
        state[entry.path().filename().string()] = what;
    }
    return state;
}

// Imitates a failing system call for the seams: it sets errno and returns -1.
int failWith(int error) {
    errno = error;
    return -1;
}

enum class Operation { Read, Write };

struct PermissionCase {
    const char* name;
    std::optional<fs::perms> existing;  // the old file's permissions, or no old file
    mode_t umask;
    fs::perms expected;
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

// umask is process-wide, so the fixture puts it back in TearDown.
class WriteServerAddressPermissions : public testing::TestWithParam<PermissionCase> {
protected:
    void TearDown() override { ::umask(savedUmask_); }
    // umask(022) sets 022 and returns the previous mask in one call, and that previous mask is
    // what TearDown restores.
    mode_t savedUmask_ = ::umask(022);
};

// The temporary file is created exclusively and has its final permissions before the first byte
// of the address is in it; they are the old file's, or the usual ones for a new file.
TEST_P(WriteServerAddressPermissions, TemporaryFileIsCreatedExclusivelyWithTheFinalPermissions) {
    TempFolder folder;
    if (GetParam().existing) {
        writeBytes(folder.file(), "http://old\r\n");
        fs::permissions(folder.file(), *GetParam().existing);
    }
    ::umask(GetParam().umask);
    struct Seen {
        int flags = 0;
        std::string path;
        std::optional<unsigned> modeAtFirstWrite;
    };
    // Shared, because the seams are copied into FileSystemCalls and then into the file object, and
    // all copies must fill in the same record.
    auto seen = std::make_shared<Seen>();
    auto calls = store::FileSystemCalls::system();
    // Records the flags and full path of the open that creates a file. The folder descriptor is
    // resolved to a path through /proc/self/fd.
    calls.open = [seen](int folder, const char* path, int flags, unsigned mode) {
        if (flags & O_CREAT) {
            seen->flags = flags;
            seen->path = (fs::read_symlink("/proc/self/fd/" + std::to_string(folder)) / path).string();
        }
        return ::openat(folder, path, flags, static_cast<mode_t>(mode));
    };
    // Records the temporary file's mode before its first byte is written. That is the moment the
    // mode matters, since a later chmod would leave a window with other permissions.
    calls.write = [seen](int fd, const void* data, std::size_t size) -> long {
        struct stat info {};
        if (!seen->modeAtFirstWrite && ::fstat(fd, &info) == 0) seen->modeAtFirstWrite = info.st_mode & 07777;
        return ::write(fd, data, size);
    };
    fileIn(folder, calls).WriteServerAddress("http://new");

    // O_EXCL refuses a file already in the way, and O_NOFOLLOW refuses a link in its place.
    EXPECT_EQ(seen->flags & (O_CREAT | O_EXCL | O_NOFOLLOW), O_CREAT | O_EXCL | O_NOFOLLOW);
    EXPECT_EQ(fs::path(seen->path).parent_path(), folder.path()) << "beside the file, for an atomic rename";
    ASSERT_TRUE(seen->modeAtFirstWrite.has_value());
    // The mode at the first write must already be the final one.
    EXPECT_EQ(*seen->modeAtFirstWrite, static_cast<unsigned>(GetParam().expected));
    EXPECT_EQ(fs::status(folder.file()).permissions(), GetParam().expected);
    EXPECT_EQ(readBytes(folder.file()), "http://new\r\n");
    EXPECT_EQ(strayFiles(folder.path()), 0);
}

// A new file follows the umask: 022 gives 0644 and 077 gives 0600. An existing file's mode is kept
// whatever the umask, even 0664 under 077, and even 0200, where the owner may write but not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteServerAddressPermissions,
    testing::Values(PermissionCase{"new_file_usual_umask", std::nullopt, 022, fs::perms(0644)},
                    PermissionCase{"new_file_private_umask", std::nullopt, 077, fs::perms(0600)},
                    PermissionCase{"existing_private_file", fs::perms(0600), 022, fs::perms(0600)},
                    PermissionCase{"existing_group_writable_file_under_private_umask", fs::perms(0664), 077,
                                   fs::perms(0664)},
                    PermissionCase{"existing_write_only_for_the_owner", fs::perms(0200), 022,
                                   fs::perms(0200)}),
    [](const testing::TestParamInfo<PermissionCase>& info) { return info.param.name; });

// One failure row. breakCalls replaces seams before the object is built, and expectedError is the
// errno the FileError must carry.
struct FailureCase {
    const char* name;
    Operation operation;
    // Runs after the existence test has found the old file.
    void (*prepare)(const TempFolder& folder);
    void (*breakCalls)(store::FileSystemCalls& calls);
    int expectedError;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FileFailure : public testing::TestWithParam<FailureCase> {};

// Order matters. The seams are broken first, then existence is checked on the intact file, then
// prepare changes the folder, and the snapshot is taken. A read or write that re-checks or
// re-opens the file therefore meets the changed state.
TEST_P(FileFailure, NamesTheFileAndTheReasonAndLeavesEverythingAsItWas) {
    TempFolder folder;
    writeBytes(folder.file(), "http://old\r\nsecond line\r\n");
    auto calls = store::FileSystemCalls::system();
    GetParam().breakCalls(calls);
    auto file = fileIn(folder, calls);
    ASSERT_TRUE(file.ServerAddressExists());
    GetParam().prepare(folder);
    const auto before = folderState(folder.path());

    try {
        if (GetParam().operation == Operation::Read)
            file.ReadServerAddress();
        else
            file.WriteServerAddress("http://new");
        FAIL() << "the operation must fail";
    } catch (const store::FileError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.errorNumber(), GetParam().expectedError) << message;
        EXPECT_EQ(error.path(), folder.file().string());
        EXPECT_NE(message.find(folder.file().string()), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(GetParam().expectedError)), std::string::npos) << message;
        // rfind with position 0 finds the prefix only at the start, so the message must begin with
        // the verb.
        EXPECT_EQ(
            message.rfind(GetParam().operation == Operation::Read ? "cannot read " : "cannot write ", 0), 0u)
            << message;
    }
    // Nothing changed: the old file keeps its bytes and mode, and no temporary file remains.
    EXPECT_EQ(folderState(folder.path()), before);
}

// A FIFO is refused with EINVAL instead of blocking the read. Since root may read and create
// anywhere, refusals of permission come through the seams. A write that returns 0 counts as
// ENOSPC. In the disk-fills row each write puts one byte and the third call fails, so the write
// keeps going after partial writes until the failure.
INSTANTIATE_TEST_SUITE_P(
    Table, FileFailure,
    testing::Values(
        FailureCase{"read_file_removed_after_the_existence_test", Operation::Read,
                    [](const TempFolder& f) { fs::remove(f.file()); }, [](store::FileSystemCalls&) {},
                    ENOENT},
        FailureCase{"read_folder_put_in_its_place", Operation::Read,
                    [](const TempFolder& f) {
                        fs::remove(f.file());
                        fs::create_directory(f.file());
                    },
                    [](store::FileSystemCalls&) {}, EISDIR},
        // Opened without blocking: a FIFO with no writer must not hang the read.
        FailureCase{"read_fifo_put_in_its_place", Operation::Read,
                    [](const TempFolder& f) {
                        fs::remove(f.file());
                        ASSERT_EQ(::mkfifo(f.file().c_str(), 0600), 0);
                    },
                    [](store::FileSystemCalls&) {}, EINVAL},
        // Root reads any file, so the refusal comes through the seam.
        FailureCase{"read_not_permitted", Operation::Read, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.open = [](int, const char*, int, unsigned) { return failWith(EACCES); };
                    },
                    EACCES},
        FailureCase{"write_read_only_file", Operation::Write,
                    [](const TempFolder& f) { fs::permissions(f.file(), fs::perms(0444)); },
                    [](store::FileSystemCalls&) {}, EACCES},
        FailureCase{"write_file_without_any_permission", Operation::Write,
                    [](const TempFolder& f) { fs::permissions(f.file(), fs::perms::none); },
                    [](store::FileSystemCalls&) {}, EACCES},
        FailureCase{"write_folder_put_in_its_place", Operation::Write,
                    [](const TempFolder& f) {
                        fs::remove(f.file());
                        fs::create_directory(f.file());
                    },
                    [](store::FileSystemCalls&) {}, EISDIR},
        // Root may create files in any folder, so the unwritable folder comes through the seam.
        FailureCase{"write_folder_not_writable", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.open = [](int folder, const char* path, int flags, unsigned mode) {
                            if (flags & O_CREAT) return failWith(EACCES);
                            return ::openat(folder, path, flags, static_cast<mode_t>(mode));
                        };
                    },
                    EACCES},
        FailureCase{"write_file_system_read_only", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.open = [](int folder, const char* path, int flags, unsigned mode) {
                            if (flags & O_CREAT) return failWith(EROFS);
                            return ::openat(folder, path, flags, static_cast<mode_t>(mode));
                        };
                    },
                    EROFS},
        FailureCase{"write_disk_full", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.write = [](int, const void*, std::size_t) -> long { return failWith(ENOSPC); };
                    },
                    ENOSPC},
        FailureCase{"write_disk_fills_during_the_write", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.write = [calls = 0](int fd, const void* data, std::size_t) mutable -> long {
                            if (++calls > 2) return failWith(ENOSPC);
                            return ::write(fd, data, 1);
                        };
                    },
                    ENOSPC},
        FailureCase{"write_no_progress", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.write = [](int, const void*, std::size_t) -> long { return 0; };
                    },
                    ENOSPC},
        FailureCase{"write_flush_fails", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) { c.fsync = [](int) { return failWith(EIO); }; }, EIO},
        FailureCase{"write_replace_fails", Operation::Write, [](const TempFolder&) {},
                    [](store::FileSystemCalls& c) {
                        c.rename = [](int, const char*, const char*) { return failWith(EXDEV); };
                    },
                    EXDEV}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(WriteServerAddressFailure, MissingFolder) {
    TempFolder folder;
    store::ServerAddressFile file([path = (folder.path() / "gone").string()] { return path; });
    // A folder that does not exist makes the write throw.
    EXPECT_THROW(file.WriteServerAddress("http://x"), store::FileError);
    // The write does not create the missing folder.
    EXPECT_FALSE(fs::exists(folder.path() / "gone"));
}

// --- links and folders other users could have changed ------------------------------------------

namespace {

// Only the numbers matter, so they need no account, but setting them with chown needs root.
constexpr uid_t kOtherUser = 54321;  // no account needed: only the number is compared
constexpr gid_t kOtherGroup = 54322;

// A program folder prog/ and an administrator's folder etc/ inside a temporary folder, as the
// package lays them out (prog/srvset.con -> etc/srvset.con), and a file of another user that
// a planted link could aim at.
struct LinkSetup {
    // The temporary folder all paths hang from.
    fs::path root;
    fs::path prog() const { return root / "prog"; }
    fs::path etc() const { return root / "etc"; }
    // A file of another user that a changed link could aim at. It must never be written.
    fs::path victim() const { return root / "home" / "victim.txt"; }
};

// One setup of links and folders. written says whether etc/srvset.con gets the new address, and
// untrusted is the part of the refusal's text that names what another user could change.
struct LinkCase {
    const char* name;
    void (*prepare)(const LinkSetup& setup);
    bool written;           // whether etc/srvset.con gets the new address
    const char* untrusted;  // in the refusal's text: what another user could change
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// The usual layout: an absolute link prog/srvset.con to etc/srvset.con, with an old address in the
// target.
void packageLayout(const LinkSetup& s) {
    fs::create_symlink(s.etc() / "srvset.con", s.prog() / "srvset.con");
    writeBytes(s.etc() / "srvset.con", "http://old\r\n");
}

}  // namespace

// The fixture skips without root, because files of other users can only be made by root. It sets
// every folder, the root included, to 0755, so only the bits a case adds can let other users
// change something.
class WriteThroughLinks : public testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
        setup_.root = folder_.path();
        fs::create_directories(setup_.prog());
        fs::create_directories(setup_.etc());
        fs::create_directories(setup_.victim().parent_path());
        writeBytes(setup_.victim(), "the victim's own text\n");
        ASSERT_EQ(::chown(setup_.victim().c_str(), kOtherUser, kOtherGroup), 0);
        for (const auto& folder : {setup_.prog(), setup_.etc(), setup_.victim().parent_path()})
            fs::permissions(folder, fs::perms(0755));
        fs::permissions(setup_.root, fs::perms(0755));
    }
    TempFolder folder_;
    LinkSetup setup_;
};

// The table of setups: links another user could have placed or changed are never followed,
// and nothing but the address file is ever written.
TEST_P(WriteThroughLinks, FollowsOnlyLinksNoOtherUserCouldHavePlaced) {
    // The program folder is the one the callback names, so every write starts at prog/srvset.con
    // and follows any links from there.
    GetParam().prepare(setup_);
    store::ServerAddressFile file([path = setup_.prog().string()] { return path; });
    const fs::path etcFile = setup_.etc() / "srvset.con";
    // symlink_status, because etc/srvset.con may itself be a link. Its old bytes are recorded only
    // when it is a regular file.
    const bool etcRegular = fs::is_regular_file(fs::symlink_status(etcFile));
    const std::string etcBefore = etcRegular ? readBytes(etcFile) : "";
    try {
        file.WriteServerAddress("http://new");
        EXPECT_TRUE(GetParam().written) << "written through " << GetParam().name;
    } catch (const store::FileError& error) {
        EXPECT_FALSE(GetParam().written) << error.what();
        // A refusal is EPERM, and its text names what could be changed: the link, the folder, or a
        // file of another user.
        EXPECT_EQ(error.errorNumber(), EPERM) << error.what();
        EXPECT_NE(std::string(error.what()).find(GetParam().untrusted), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("can be changed by another user"), std::string::npos)
            << error.what();
    }
    // In every case the other user's file keeps its text and its owner.
    EXPECT_EQ(readBytes(setup_.victim()), "the victim's own text\n");
    struct stat victim {};
    ASSERT_EQ(::stat(setup_.victim().c_str(), &victim), 0);
    EXPECT_EQ(victim.st_uid, kOtherUser);
    if (GetParam().written) {
        EXPECT_EQ(readBytes(etcFile), "http://new\r\n");
    } else if (etcRegular) {
        EXPECT_EQ(readBytes(etcFile), etcBefore);
    }
}

// A folder writable by its group is accepted only when it is sticky (01775) and the link in it is
// root's. With mode 02775, which has group write and no sticky bit, even root's link is refused. A
// link, folder or target file owned by another user is refused too, and so is a root link whose
// path runs through another user's link.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteThroughLinks,
    testing::Values(
        LinkCase{"package_layout", packageLayout, true, ""},
        LinkCase{
            "package_layout_before_the_first_address",
            [](const LinkSetup& s) { fs::create_symlink(s.etc() / "srvset.con", s.prog() / "srvset.con"); },
            true, ""},
        // A sticky folder writable by a group: others cannot replace root's link there.
        LinkCase{"root_link_in_a_sticky_group_folder",
                 [](const LinkSetup& s) {
                     packageLayout(s);
                     fs::permissions(s.prog(), fs::perms(01775));
                 },
                 true, ""},
        LinkCase{"link_of_another_user_in_the_program_folder",
                 [](const LinkSetup& s) {
                     writeBytes(s.etc() / "srvset.con", "http://old\r\n");
                     fs::create_symlink(s.victim(), s.prog() / "srvset.con");
                     ASSERT_EQ(::lchown((s.prog() / "srvset.con").c_str(), kOtherUser, kOtherGroup), 0);
                 },
                 false, "the link"},
        LinkCase{"root_link_in_a_folder_a_group_can_change",
                 [](const LinkSetup& s) {
                     packageLayout(s);
                     fs::permissions(s.prog(), fs::perms(02775));
                 },
                 false, "the link"},
        // The README's old group setup: a member replaced the administrator's file by a link.
        LinkCase{"member_link_in_the_group_folder_to_another_users_file",
                 [](const LinkSetup& s) {
                     fs::create_symlink(s.etc() / "srvset.con", s.prog() / "srvset.con");
                     fs::permissions(s.etc(), fs::perms(02775));
                     fs::create_symlink(s.victim(), s.etc() / "srvset.con");
                     ASSERT_EQ(::lchown((s.etc() / "srvset.con").c_str(), kOtherUser, kOtherGroup), 0);
                 },
                 false, "the link"},
        LinkCase{"root_link_in_the_group_folder",
                 [](const LinkSetup& s) {
                     fs::create_symlink(s.etc() / "srvset.con", s.prog() / "srvset.con");
                     fs::permissions(s.etc(), fs::perms(02775));
                     fs::create_symlink(s.victim(), s.etc() / "srvset.con");
                 },
                 false, "the link"},
        LinkCase{"file_in_a_folder_a_group_can_change",
                 [](const LinkSetup& s) {
                     packageLayout(s);
                     fs::permissions(s.etc(), fs::perms(02775));
                 },
                 false, "the folder"},
        LinkCase{"folder_of_another_user",
                 [](const LinkSetup& s) {
                     packageLayout(s);
                     ASSERT_EQ(::chown(s.etc().c_str(), kOtherUser, kOtherGroup), 0);
                 },
                 false, "the folder"},
        LinkCase{"file_of_another_user",
                 [](const LinkSetup& s) {
                     packageLayout(s);
                     ASSERT_EQ(::chown((s.etc() / "srvset.con").c_str(), kOtherUser, kOtherGroup), 0);
                 },
                 false, "a file of another user"},
        // A root link whose target's folder is reached through another user's link.
        LinkCase{"folder_reached_through_another_users_link",
                 [](const LinkSetup& s) {
                     fs::create_directories(s.root / "elsewhere");
                     ASSERT_EQ(::chown((s.root / "elsewhere").c_str(), kOtherUser, kOtherGroup), 0);
                     fs::create_symlink(s.victim().parent_path(), s.root / "elsewhere" / "dir");
                     ASSERT_EQ(::lchown((s.root / "elsewhere" / "dir").c_str(), kOtherUser, kOtherGroup), 0);
                     fs::create_symlink(s.root / "elsewhere" / "dir" / "victim.txt", s.prog() / "srvset.con");
                 },
                 false, "a file of another user"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A replaced file keeps its owner, group and permissions, and loses set-user and set-group bits.
TEST(WriteServerAddressKeeps, OwnerGroupAndModeWithoutSetIdBits) {
    // The test runs only as root, because giving the file another group needs it.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    writeBytes(folder.file(), "http://old\r\n");
    ASSERT_EQ(::chown(folder.file().c_str(), 0, kOtherGroup), 0);
    // 06664 adds the set-user and set-group bits to 0664.
    ASSERT_EQ(::chmod(folder.file().c_str(), 06664), 0);
    fileIn(folder).WriteServerAddress("http://new");
    struct stat info {};
    ASSERT_EQ(::lstat(folder.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, kOtherGroup);
    // After the write, owner and group are kept and the mode is 0664, with both set-id bits gone.
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(readBytes(folder.file()), "http://new\r\n");
}
