// The database file on disk behind the PageFile seam: positioned reads and
// writes, fsync, and the advisory locks our own processes share.
#pragma once

#include <chrono>
#include <string>

#include "jet/detail/PageFile.h"

namespace jet::detail {

class FilePageFile : public PageFile {
public:
    // Opens `path` for reading and writing; when the file or its permissions
    // allow only reading, opens it read-only and every write() then throws
    // Error(ReadOnly). A missing file is Error(NotFound) with the text
    // "Could not find file '<absolute path>'."; any other failure Error(Io).
    explicit FilePageFile(const std::string& path);
    ~FilePageFile() override;
    FilePageFile(const FilePageFile&) = delete;
    FilePageFile& operator=(const FilePageFile&) = delete;

    std::uint64_t size() override;
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override;
    void sync() override;
    // preadv2 with RWF_NOWAIT.
    bool readIfCached(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // posix_fadvise: WILLNEED, and RANDOM while read-ahead is off.
    void willNeed(std::uint64_t offset, std::uint64_t length) override;
    void readAhead(bool on) override;
    // Compares the open file's device and inode with what `path` names now.
    bool stillNamedBy(const std::string& path) override;
    // The open file's device and inode. Error(Io) when the system cannot say.
    Identity identity() override;

    // Open-file-description locks (fcntl F_OFD_SETLK) on two bytes of our
    // own far beyond anything Jet, Samba or Wine lock (format::kOwnLockOffset):
    // unlike POSIX record locks they belong to this open file, not to the
    // process, so a second descriptor on the same file (the reader's, a
    // test's) closing does not silently drop them, and threads of one process
    // exclude each other like separate processes do. Locks of other programs
    // elsewhere in the file do not hold up a reader. A writer first takes the
    // pending byte, which keeps new readers out while those reading finish.
    //
    // No call waits longer than lockWait(): a lock still refused then is
    // Error(Locked) naming the file. The shared lock is the file's alone: a
    // reader takes it through lockSharedForReading (Journal.h), which rolls
    // back a crashed writer's journal. The exclusive lock is granted only while
    // no other process holds any lock, byte-range or whole-file (flock), on
    // the file or on Access's lock file beside it (see AccessLockFile): such
    // a program may be writing, and it would not see our change.
    void lockShared() override;
    void lockExclusive() override;
    void unlock() override;

    // How long a lock call waits for other holders: a second or two, long
    // enough for any of our own reads or deletes to finish. Tests shorten it.
    static std::chrono::milliseconds lockWait();
    static void setLockWait(std::chrono::milliseconds wait);

    bool readOnly() const { return readOnly_; }
    const std::string& path() const { return path_; }

private:
    // Sets (or with F_UNLCK releases) a lock on bytes of ours without
    // waiting; false when another holder refuses it.
    bool trySetLock(short type, std::uint64_t offset, std::uint64_t length = 1);
    void releaseOwnLocks();
    // One attempt at each lock, without waiting.
    bool tryShared();
    bool tryExclusive();
    // Retries until lockWait() runs out; the exclusive lock also until no
    // other program holds a lock on the file.
    void acquire(bool exclusive);
    // Why the file is another program's just now, or empty when it is not.
    std::string otherProgramsLock();

    std::string path_;  // absolute
    int fd_ = -1;
    bool readOnly_ = false;
};

}  // namespace jet::detail
