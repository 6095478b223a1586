// Taking a delete back, in this order:
//   1. refuse after an earlier failed write, take the exclusive lock, make
//      sure the name still leads to the open file, roll back what a crashed
//      writer left;
//   2. read the undo record, and from its most recent delete down find the
//      delete to take back: pass over deletes without effect, stop at the
//      first in effect, refuse at anything else (UndoRecord.cpp);
//   3. write its original images back through the journal;
//   4. drop it, and the deletes passed over, from the record.
// Nothing is written before step 3, so a refusal leaves every byte as it was.
#include "jet/detail/RowRestorer.h"

#include <algorithm>
#include <vector>

#include "jet/Error.h"
#include "jet/detail/FileLock.h"
#include "jet/detail/Format.h"
#include "jet/detail/UndoRecord.h"

namespace jet::detail {

namespace {

enum class Effect { InEffect, NoEffect, Overtaken };

// Where `entry` stands in `file` (sizes and identity already agree); for an
// overtaken delete `changed` is the first page that no longer holds what it
// wrote.
Effect effectOf(const UndoEntry& entry, PageFile& file, std::uint32_t& changed) {
    std::vector<std::uint8_t> current(format::kPageSize);
    bool allWritten = true, allOriginal = true;
    for (const auto& [page, images] : entry.pages.pages()) {
        const std::uint64_t offset = std::uint64_t(page) * format::kPageSize;
        if (offset + format::kPageSize > entry.fileSize) {
            changed = page;
            return Effect::Overtaken;
        }
        file.read(offset, current);
        const bool written = current == images.modified;
        if (!written && allWritten) changed = page;
        allWritten = allWritten && written;
        allOriginal = allOriginal && current == images.original;
        if (!allWritten && !allOriginal) return Effect::Overtaken;
    }
    return allWritten ? Effect::InEffect : Effect::NoEffect;
}

}  // namespace

Database::RestoredRow undoLastDeleteInFile(const std::string& dbPath, PageFile& file, Journal& writer,
                                           JournalFileSystem& fs) {
    // Step 1, as for a delete.
    if (writer.failed())
        throw Error(ErrorCategory::Io, "An earlier write to '" + dbPath +
                                           "' failed; close and reopen the database before changing it again.");
    FileLock lock(file, FileLock::Kind::Exclusive);
    if (!file.stillNamedBy(dbPath))
        throw Error(ErrorCategory::Conflict, "The database file '" + dbPath +
                                                 "' was replaced by another program while the deletion was being "
                                                 "undone; nothing was changed.");
    recoverJournalLocked(dbPath, file, fs);

    // Step 2.
    UndoRecord record = UndoRecord::read(dbPath, fs);
    const std::string recordPath = undoRecordPath(dbPath);
    if (record.status() == UndoRecord::Status::Damaged)
        throw Error(ErrorCategory::Conflict, "The record of deletions '" + recordPath +
                                                 "' is damaged, so no deletion can be undone. Nothing was changed.");
    if (record.status() == UndoRecord::Status::OtherVersion)
        throw Error(ErrorCategory::Conflict, "The record of deletions '" + recordPath +
                                                 "' was written by another version of the program, so no deletion "
                                                 "can be undone. Nothing was changed.");
    const PageFile::Identity identity = file.identity();
    const std::uint64_t size = file.size();
    const auto& entries = record.entries();
    for (std::size_t i = entries.size(); i-- > 0;) {
        const UndoEntry& entry = entries[i];
        auto refused = [&](const std::string& why) {
            return Error(ErrorCategory::Conflict, "The last deletion from table '" + entry.table + "' in '" + dbPath +
                                                      "' cannot be undone: " + why + ". Nothing was changed.");
        };
        if (!(entry.file == identity))
            throw refused("the file is not the one it was made in (it was replaced, restored or compacted since)");
        if (entry.fileSize != size)
            throw refused("the file is " + std::to_string(size) + " bytes long, the deletion left it " +
                          std::to_string(entry.fileSize));
        if (!entry.kept)
            throw refused("it changed " + std::to_string(entry.pageCount) +
                          " pages, more than are kept to undo a deletion");
        std::uint32_t changed = 0;
        const Effect effect = effectOf(entry, file, changed);
        if (effect == Effect::NoEffect) continue;
        if (effect == Effect::Overtaken)
            throw refused("page " + std::to_string(changed) + " has been written since, by another program or "
                                                              "another change");

        // Step 3: the delete's new images are the originals of this write.
        PageChanges back;
        for (const auto& [page, images] : entry.pages.pages()) back.stage(page, images.modified, images.original);
        writer.commit(back);
        Database::RestoredRow restored{entry.table, entry.row, entry.rows};

        // Step 4. The undo is committed; should the record not be written,
        // the delete stays in it without effect, and the next undo passes
        // over it just the same.
        record.keepOldest(i);
        try {
            record.write(dbPath, fs);
        } catch (const Error&) {
        }
        return restored;
    }
    throw Error(ErrorCategory::NotFound, "There is no deletion to undo in '" + dbPath + "'.");
}

}  // namespace jet::detail
