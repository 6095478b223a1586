// The rollback journal that makes a write to the database all-or-nothing
// across a crash: the original images of the pages about to change are made
// durable beside the database before any page of the database is overwritten.
// The design, its invariants and its states are described in Journal.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/detail/PageFile.h"

namespace jet::detail {

// Where journals live: the directory of the database. A seam so that tests
// can keep journals in memory and crash in the middle of writing one.
class JournalFileSystem {
public:
    virtual ~JournalFileSystem() = default;
    // A new, empty file at `path` (an old one is replaced). Error(ReadOnly)
    // when the directory refuses new files, Error(Io) otherwise.
    virtual std::unique_ptr<PageFile> create(const std::string& path) = 0;
    // The file at `path`, or null when there is none.
    virtual std::unique_ptr<PageFile> open(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Removes the name `path` (gone at once for every reader, durable only
    // after syncDirectory). Error(Io) when it is still there.
    virtual void remove(const std::string& path) = 0;
    // Gives the file `from` the name `to`, which must not exist yet (durable
    // only after syncDirectory). Error(Io) on failure.
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Gives the file `from` the name `to` in place of the file of that name,
    // in one step: a reader finds the old file or the new one under `to`,
    // never neither (durable only after syncDirectory). Error(Io) on failure.
    virtual void replace(const std::string& from, const std::string& to) = 0;
    // Makes the creations, removals and renames of files in the directory of
    // `path` durable. Error(Io) on failure.
    virtual void syncDirectory(const std::string& path) = 0;

    // The operating system's file system.
    static JournalFileSystem& real();
};

// "<database>-journal" beside the real file: symbolic links in `dbPath`
// (to the file or to a folder on the way) are resolved first.
std::string journalPath(const std::string& dbPath);

// The CRC-32 (IEEE 802.3) of `bytes`, continuing from `crc`: the checksum of
// the files kept beside the database.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// If a journal for `dbPath` exists (a write was interrupted), copies its
// original pages back into `file`, flushes, and removes the journal; a torn
// one (the database was never touched) is only removed. A complete journal
// that `file` cannot be the outcome of (another state of the file, another
// database's journal, another version's) is renamed aside to
// "<journal>.orphaned-…", nothing is written, and Error(Conflict) names
// both. Takes the file's exclusive lock for the check, so a journal of a
// write still running in another process is waited for, not rolled back.
// Must run before anything of the file is read. Error(ReadOnly) when a
// rollback is needed but the file cannot be written, Error(Io) when the
// rollback fails, Error(Locked) when another program holds the file.
void recoverJournal(const std::string& dbPath, PageFile& file,
                    JournalFileSystem& fs = JournalFileSystem::real());
// The same, for a caller that already holds the exclusive lock.
void recoverJournalLocked(const std::string& dbPath, PageFile& file,
                          JournalFileSystem& fs = JournalFileSystem::real());
// Takes `file`'s shared lock for a statement's reads. Writers hold the
// exclusive lock until their journal is gone, so a journal seen under the
// shared lock is a crashed writer's and its pages may be half written: it is
// rolled back (recoverJournal, without the shared lock) and the shared lock
// taken again, before anything is read. Throws as lockShared and
// recoverJournal do; then no lock is held.
void lockSharedForReading(const std::string& dbPath, PageFile& file);

// The pages of one logical write with their original and new images. It is
// committed as a whole or not at all.
class PageChanges {
public:
    // Records that `page` (whose current image is `original`) becomes
    // `modified`. Staging a page again keeps the first original.
    void stage(std::uint32_t page, std::span<const std::uint8_t> original,
               std::vector<std::uint8_t> modified);
    // The newest staged image of `page`, or null.
    const std::vector<std::uint8_t>* modified(std::uint32_t page) const;
    bool empty() const { return pages_.empty(); }

    struct Images {
        std::vector<std::uint8_t> original;
        std::vector<std::uint8_t> modified;
    };
    const std::map<std::uint32_t, Images>& pages() const { return pages_; }

private:
    std::map<std::uint32_t, Images> pages_;
};

// The writer of one open database file. Not thread-safe; one per open file.
class Journal {
public:
    enum class State { Idle, Journaling, Writing, Syncing, Finishing, Committing, Failed };

    Journal(std::string dbPath, PageFile& file, JournalFileSystem& fs = JournalFileSystem::real());

    // Writes `changes` to the file crash-safely: journal, pages, flush,
    // journal removed, folder flushed. The caller holds the file's exclusive
    // lock. On an error before any database page was written, the file is
    // untouched and the journal is still usable. On a later error while the
    // journal is still there, the originals are put back at once if possible
    // (a rollback also runs at the next open, from the journal file, if the
    // immediate one failed). Once the journal is gone the write is
    // committed: an error after that point writes nothing more. Either way
    // the journal becomes Failed, refusing every further commit until the
    // database is reopened.
    void commit(const PageChanges& changes);

    State state() const { return state_; }
    bool failed() const { return state_ == State::Failed; }

private:
    void rollBackInPlace(const PageChanges& changes);

    std::string dbPath_;
    std::string journalPath_;
    PageFile& file_;
    JournalFileSystem& fs_;
    State state_ = State::Idle;
    std::uint32_t salt_ = 0;
};

}  // namespace jet::detail
