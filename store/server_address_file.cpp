#include "store/server_address_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace store {

namespace {

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result, since a close can be where a write fails.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether nobody but root and this user can change what a folder holds: owned by one of them,
// and writable by nobody else, or sticky (then others cannot rename or remove entries of ours).
bool OnlyOursToChange(const struct stat& folder) {
    const uid_t me = ::geteuid();
    if (folder.st_uid != 0 && folder.st_uid != me) return false;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder.st_mode & S_ISVTX) != 0;
}

bool OursOrRoots(const struct stat& entry) { return entry.st_uid == 0 || entry.st_uid == ::geteuid(); }

[[noreturn]] void Untrusted(const std::string& file, const std::string& what) {
    throw FileError("write", file, EPERM, what + " can be changed by another user");
}

// Follows symlinks so that replacing the file keeps a link in the program's folder intact, also
// one whose target does not exist yet (an administrator's file in /etc before it was first set).
// Only links that no other user could have placed are followed: owned by root or this user, in
// a folder that only they can change. Anything else would let another user send this user's
// write to a file of their choice.
std::string resolvedTarget(const std::string& file) {
    constexpr int kMostLinks = 40;  // as the kernel allows
    std::string current = file;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        struct stat folder {};
        if (::stat(folderOf(current).c_str(), &folder) != 0) throw FileError("write", file, errno);
        if (!OursOrRoots(info) || !OnlyOursToChange(folder)) Untrusted(file, "the link " + current);
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) throw FileError("write", file, errno);
        target.resize(static_cast<std::size_t>(length));
        current =
            !target.empty() && target.front() == '/' ? target : folderOf(current).append("/").append(target);
    }
    throw FileError("write", file, ELOOP);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string temporaryName(const std::string& name) {
    static std::mt19937_64 generator{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(generator()));
    return "." + name + suffix;
}

// The file a write replaces, when there is one: refused unless it is a regular file of ours or
// root's that may be written. Returns whether it exists; info holds its status then.
bool CheckReplacedFile(int folder, const std::string& name, const std::string& file,
                       const std::string& target, struct stat& info) {
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) throw FileError("write", file, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) throw FileError("write", file, EISDIR);
    if (S_ISLNK(info.st_mode)) Untrusted(file, target + ", a link since,");
    if (!S_ISREG(info.st_mode)) throw FileError("write", file, EINVAL);
    if (!OursOrRoots(info)) Untrusted(file, target + ", a file of another user,");
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        throw FileError("write", file, errno);
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw FileError("write", file, EACCES);
    return true;
}

// Writes all of content, going on after interruptions; the system's error, or 0.
int WriteAll(const FileSystemCalls& calls, int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        long count = calls.write(fd, content.data() + written, content.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) return ENOSPC;
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

}  // namespace

FileError::FileError(const std::string& action, std::string path, int errorNumber)
    : FileError(action, std::move(path), errorNumber, std::strerror(errorNumber)) {}

FileError::FileError(const std::string& action, std::string path, int errorNumber, const std::string& reason)
    : std::runtime_error("cannot " + action + " " + path + ": " + reason),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

FileSystemCalls FileSystemCalls::system() {
    return FileSystemCalls{
        [](int fd, const void* data, std::size_t size) -> long { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); },
        [](int folder, const char* path, int flags, unsigned mode) {
            return ::openat(folder, path, flags, static_cast<mode_t>(mode));
        },
    };
}

ServerAddressFile::ServerAddressFile(std::function<std::string()> programFolder, FileSystemCalls calls)
    : programFolder_(std::move(programFolder)), calls_(std::move(calls)) {}

std::string ServerAddressFile::path() const {
    return programFolder_() + "/" + std::string(kServerAddressFileName);
}

bool ServerAddressFile::ServerAddressExists() const {
    struct stat info {};
    return ::stat(path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ServerAddressFile::ReadServerAddress() const {
    const std::string file = path();
    // Non-blocking, so that a FIFO put in the file's place after the existence test cannot
    // hang the program; anything but a regular file is refused below.
    Descriptor fd(calls_.open(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
    if (fd.get() < 0) throw FileError("read", file, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw FileError("read", file, errno);
    if (!S_ISREG(info.st_mode)) throw FileError("read", file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);

    std::string line;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError("read", file, errno);
        }
        if (count == 0) return line;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\r', count));
        std::size_t take = end ? static_cast<std::size_t>(end - buffer) : count;
        if (line.size() + take > kMaxServerAddressBytes) {
            line.append(buffer, kMaxServerAddressBytes - line.size());
            std::fprintf(stderr,
                         "rozidarude: warning: the first line of %s is longer than %zu bytes; "
                         "only its start is used\n",
                         file.c_str(), kMaxServerAddressBytes);
            return line;
        }
        line.append(buffer, take);
        if (end) return line;
    }
}

void ServerAddressFile::WriteServerAddress(std::string_view address) const {
    const std::string file = path();
    const std::string target = resolvedTarget(file);
    const std::string name = nameOf(target);

    // Everything from here happens in the final folder, held open: what its path leads to
    // afterwards does not matter, and the file itself is never followed if it became a link.
    Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throw FileError("write", file, errno);
    struct stat folderInfo {};
    if (::fstat(folder.get(), &folderInfo) != 0) throw FileError("write", file, errno);
    if (!OnlyOursToChange(folderInfo)) Untrusted(file, "the folder " + folderOf(target));

    // Replacing by rename would otherwise bypass a read-only mark; root may write anything, so
    // a file with no write permission bit at all is refused as well. The new file keeps the
    // old one's owner, group and permissions, never a set-user or set-group bit.
    struct stat info {};
    const bool existing = CheckReplacedFile(folder.get(), name, file, target, info);
    const mode_t mode = existing ? info.st_mode & 0777 : 0666;

    const std::string temporary = temporaryName(name);
    // Exclusive creation: never follow or reuse something that is already there.
    Descriptor fd(calls_.open(folder.get(), temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) throw FileError("write", file, errno);
    auto fail = [&](int error) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        throw FileError("write", file, error);
    };
    if (existing && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
        ::fchown(fd.get(), info.st_uid, info.st_gid) != 0)
        fail(errno);
    // The creation mode is filtered by the umask; the new file keeps the old one's permissions.
    if (mode != 0666 && ::fchmod(fd.get(), mode) != 0) fail(errno);

    std::string content(address);
    content += "\r\n";
    if (const int error = WriteAll(calls_, fd.get(), content); error != 0) fail(error);
    if (calls_.fsync(fd.get()) != 0) fail(errno);
    if (fd.close() != 0) fail(errno);
    if (calls_.rename(folder.get(), temporary.c_str(), name.c_str()) != 0) fail(errno);
    // The rename itself lives in the folder: flushed too, the new address survives a power cut.
    // The content is safe either way, old or new, so a failure here is not reported.
    ::fsync(folder.get());
}

}  // namespace store
