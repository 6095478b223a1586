// The one door through which the engine touches the database file, so that
// tests can put a memory file, a failing file or a crashing file in its place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace jet::detail {

class PageFile {
public:
    virtual ~PageFile() = default;

    // Current size of the file in bytes.
    virtual std::uint64_t size() = 0;
    // Reads exactly out.size() bytes at offset; a short read is an Error(Corruption)
    // naming the offset, an OS failure an Error(Io).
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // Writes all of data at offset. Throws Error(Io) / Error(ReadOnly).
    virtual void write(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    // Makes every write before it durable. Throws Error(Io).
    virtual void sync() = 0;

    // Whether `path` still names this very file, and not one another program
    // put in its place (renamed over it, or deleted it) since it was opened.
    // Files that no name can replace (memory files) always answer true.
    virtual bool stillNamedBy(const std::string& path) {
        (void)path;
        return true;
    }

    // Which file this is on its device, so that a record kept beside it can
    // tell it from another file put under its name since (a copy, a
    // compaction). Files without one (memory files) are all {0, 0}.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    virtual Identity identity() { return {}; }

    // Reads exactly out.size() bytes at offset if the system holds them
    // already, without waiting for the disk; false (and `out` unspecified)
    // when any of them would have to be fetched, or the file cannot tell.
    virtual bool readIfCached(std::uint64_t offset, std::span<std::uint8_t> out) {
        (void)offset;
        (void)out;
        return false;
    }
    // Says that [offset, offset + length) will be read soon, so the system
    // can fetch it from the disk while we work on what we have. Only a hint.
    virtual void willNeed(std::uint64_t offset, std::uint64_t length) {
        (void)offset;
        (void)length;
    }
    // Whether the system may read ahead of our reads on its own guess. A
    // statement that announces every page it needs turns this off, so that
    // a cold file costs the pages it needs and no others. Only a hint.
    virtual void readAhead(bool on) { (void)on; }

    // Advisory locks between our own processes: shared while reading a
    // statement's rows, exclusive while a delete writes; the exclusive one
    // also waits for other programs to let go of the file. They wait only
    // briefly: a lock still refused then is Error(Locked). No-ops where a
    // file has no other users (memory files).
    virtual void lockShared() {}
    virtual void lockExclusive() {}
    virtual void unlock() {}
};

}  // namespace jet::detail
