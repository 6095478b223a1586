// The record of the most recent deletes of a database file, kept beside it
// so that they can be taken back exactly: for each delete the original and
// the new image of every page it changed. The design, its invariants and its
// states are described in UndoRecord.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/ResultSet.h"
#include "jet/detail/Journal.h"
#include "jet/detail/PageFile.h"

namespace jet::detail {

// One delete, as it left the file.
struct UndoEntry {
    PageFile::Identity file;     // the file it changed
    std::uint64_t fileSize = 0;  // that file's size, which a delete keeps
    std::string table;           // the table of the row it was asked to delete
    RowLocation row;             // that row
    std::uint32_t rows = 0;      // rows it deleted, cascaded ones included
    std::uint32_t pageCount = 0;
    // The pages it changed, each with its image before and after the delete;
    // empty when it changed more than the record keeps (kept is then false).
    PageChanges pages;
    bool kept = true;

    std::size_t imageBytes() const;
};

// "<database>-undo" beside the real file, found as the journal is.
std::string undoRecordPath(const std::string& dbPath);

class UndoRecord {
public:
    // Deletes kept, and the bytes of page images they may hold together.
    static constexpr std::size_t kKeptDeletes = 8;
    static constexpr std::size_t kImageLimit = std::size_t(1) << 20;

    enum class Status {
        Sound,         // read, or no record yet
        Damaged,       // cut short or failing its checksum: nothing in it is used
        OtherVersion,  // a sound header of a layout this build does not read
    };

    // The record of the database at `dbPath`; an empty Sound one when there
    // is none. Error(Io) when it cannot be read.
    static UndoRecord read(const std::string& dbPath, JournalFileSystem& fs);

    Status status() const { return status_; }
    // Oldest first.
    const std::vector<UndoEntry>& entries() const { return entries_; }

    // Adds `entry` as the most recent delete. Drops what can no longer be
    // taken back after it: deletes of another file or of another size of
    // it, everything older when `entry` is too large to keep its images, and
    // the oldest deletes beyond the limits.
    void add(UndoEntry entry);
    // Keeps the oldest `count` deletes only.
    void keepOldest(std::size_t count);

    // Replaces the record on disk in one step (a new file renamed over the
    // old one, both flushed), so that a crash leaves the old record or the
    // new one whole. Error(ReadOnly) when the folder cannot be written,
    // Error(Io) otherwise.
    void write(const std::string& dbPath, JournalFileSystem& fs) const;

private:
    Status status_ = Status::Sound;
    std::vector<UndoEntry> entries_;
};

}  // namespace jet::detail
