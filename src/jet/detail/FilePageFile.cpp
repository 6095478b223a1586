#include "jet/detail/FilePageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "jet/Error.h"
#include "jet/detail/AccessLockFile.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace {

std::string osMessage(const std::string& what, const std::string& path, int err) {
    return what + " '" + path + "': " + std::strerror(err);
}

std::atomic<long long> lockWaitMs{2000};

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

}  // namespace

FilePageFile::FilePageFile(const std::string& path) : path_(absolutePath(path)) {
    // A file nobody may write was made read-only on purpose, to protect the
    // price list: honour that even where the system would let us (root).
    struct stat before{};
    bool protectedFile = ::stat(path_.c_str(), &before) == 0 && S_ISREG(before.st_mode) &&
                         (before.st_mode & 0222) == 0;
    if (protectedFile) {
        fd_ = -1;
        errno = EACCES;
    } else {
        do {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
    }
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        do {
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        readOnly_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            throw Error(ErrorCategory::NotFound, "Could not find file '" + path_ + "'.");
        throw Error(ErrorCategory::Io, osMessage("Cannot open", path_, err));
    }
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw Error(ErrorCategory::Io, "Cannot open '" + path_ + "': it is a directory");
    }
}

FilePageFile::~FilePageFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases our OFD locks
}

bool FilePageFile::stillNamedBy(const std::string& path) {
    struct stat open{}, named{};
    if (::fstat(fd_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

PageFile::Identity FilePageFile::identity() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) throw Error(ErrorCategory::Io, osMessage("Cannot stat", path_, errno));
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::uint64_t FilePageFile::size() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) throw Error(ErrorCategory::Io, osMessage("Cannot stat", path_, errno));
    return static_cast<std::uint64_t>(st.st_size);
}

void FilePageFile::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(ErrorCategory::Io, osMessage("Cannot read", path_, errno));
        }
        if (n == 0)
            throw Error(ErrorCategory::Corruption,
                        "File '" + path_ + "' ends before offset " +
                            std::to_string(offset + out.size()) + " (read at " +
                            std::to_string(offset) + ")");
        done += static_cast<std::size_t>(n);
    }
}

void FilePageFile::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (readOnly_)
        throw Error(ErrorCategory::ReadOnly, "The file '" + path_ + "' is read-only.");
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(ErrorCategory::Io, osMessage("Cannot write", path_, errno));
        }
        if (n == 0) throw Error(ErrorCategory::Io, osMessage("Cannot write", path_, ENOSPC));
        done += static_cast<std::size_t>(n);
    }
}

void FilePageFile::sync() {
    int rc;
    do {
        rc = ::fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    // A failed fsync may already have dropped the dirty pages: the caller must
    // treat the file as unknown, never retry and assume success.
    if (rc != 0) throw Error(ErrorCategory::Io, osMessage("Cannot flush", path_, errno));
}

bool FilePageFile::readIfCached(std::uint64_t offset, std::span<std::uint8_t> out) {
#ifdef RWF_NOWAIT
    std::size_t done = 0;
    while (done < out.size()) {
        struct iovec part{out.data() + done, out.size() - done};
        ssize_t n = ::preadv2(fd_, &part, 1, static_cast<off_t>(offset + done), RWF_NOWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
#else
    (void)offset;
    (void)out;
    return false;
#endif
}

void FilePageFile::willNeed(std::uint64_t offset, std::uint64_t length) {
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

void FilePageFile::readAhead(bool on) {
    ::posix_fadvise(fd_, 0, 0, on ? POSIX_FADV_NORMAL : POSIX_FADV_RANDOM);
}

std::chrono::milliseconds FilePageFile::lockWait() {
    return std::chrono::milliseconds(lockWaitMs.load());
}

void FilePageFile::setLockWait(std::chrono::milliseconds wait) { lockWaitMs = wait.count(); }

bool FilePageFile::trySetLock(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for OFD locks
    int rc;
    do {
        rc = ::fcntl(fd_, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw Error(ErrorCategory::Io, osMessage("Cannot lock", path_, errno));
}

void FilePageFile::releaseOwnLocks() {
    trySetLock(F_UNLCK, format::kOwnLockOffset, format::kOwnLockLength);
}

std::string FilePageFile::otherProgramsLock() {
    // Byte-range locks anywhere but on our bytes: ours are the only ones our
    // processes take, so whatever else is there belongs to another program.
    // A reader cannot be told from a writer by its locks, and Jet writes
    // later, under locks of its own, into pages it has read before: so any
    // lock at all means the file is not ours to change now.
    const off_t own = static_cast<off_t>(format::kOwnLockOffset);
    const off_t ranges[][2] = {{0, own}, {own + static_cast<off_t>(format::kOwnLockLength), 0}};
    static_assert(format::kPendingLockByte >= format::kOwnLockOffset &&
                  format::kSharedLockByte < format::kOwnLockOffset + format::kOwnLockLength);
    for (const auto& range : ranges) {
        struct flock fl{};
        fl.l_type = F_WRLCK;  // conflicts with a lock of either kind
        fl.l_whence = SEEK_SET;
        fl.l_start = range[0];
        fl.l_len = range[1];
        fl.l_pid = 0;
        if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            return "a lock on the file";
    }
    // Whole-file locks are a separate kind that fcntl does not see: try one
    // on a new open of the same file (never on fd_, where some file systems
    // would merge it with our own lock) and let it go at once.
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int probe = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) probe = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);  // releases the probe's flock, if it got one
        if (held) return "a lock on the file";
    }
    // Access's lock file lies beside the name Jet was given, which may be a
    // link to the real file.
    std::vector<std::string> names{path_};
    std::error_code ec;
    std::string real = std::filesystem::canonical(path_, ec).string();
    if (!ec && real != path_) names.push_back(real);
    for (const std::string& name : names)
        if (AccessLockFile::inUse(name))
            return "a lock on its lock file '" + AccessLockFile::pathFor(name) + "'";
    return {};
}

bool FilePageFile::tryShared() {
    // A writer holding the pending byte goes first: readers already in
    // finish, new ones wait, so a stream of searches cannot starve a delete.
    if (!trySetLock(F_RDLCK, format::kPendingLockByte)) return false;
    bool granted = trySetLock(F_RDLCK, format::kSharedLockByte);
    trySetLock(F_UNLCK, format::kPendingLockByte);
    return granted;
}

bool FilePageFile::tryExclusive() {
    // The pending byte is kept between attempts while readers drain.
    return trySetLock(F_WRLCK, format::kPendingLockByte) && trySetLock(F_WRLCK, format::kSharedLockByte);
}

void FilePageFile::acquire(bool exclusive) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + lockWait();
    auto pause = std::chrono::milliseconds(1);
    std::string reason;
    for (;;) {
        if (exclusive ? tryExclusive() : tryShared()) {
            if (!exclusive) return;
            reason = otherProgramsLock();
            if (reason.empty()) return;
            // Our own readers may go on while we wait for the other program.
            releaseOwnLocks();
        } else {
            reason = "a lock on the file";
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            releaseOwnLocks();
            throw Error(ErrorCategory::Locked,
                        "The database '" + path_ + "' is in use by another program, which holds " + reason +
                            ". Close that program or wait until it has finished, and try again.");
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

void FilePageFile::lockShared() { acquire(false); }

void FilePageFile::lockExclusive() {
    // An exclusive lock needs a descriptor open for writing.
    if (readOnly_)
        throw Error(ErrorCategory::ReadOnly, "The file '" + path_ + "' is read-only.");
    acquire(true);
}

// Releasing never waits.
void FilePageFile::unlock() { releaseOwnLocks(); }

}  // namespace jet::detail
