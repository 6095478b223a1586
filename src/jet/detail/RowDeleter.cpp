// Deleting a row, in this order (each step only stages page images; nothing
// reaches the file until every step has succeeded):
//   1. validate the request and take the exclusive lock;
//   2. refuse if the row is already deleted or no longer matches the snapshot;
//   3. read its key columns (the decoded row);
//   4. check the relationships in which its table is the "one" side: refuse,
//      or cascade to the referring rows, row by row (each going through 4-7
//      itself, a row already taken not again);
//   5. set the deleted flag on the row's slot;
//   6. remove its entry from every index of the table;
//   7. decrement the table's row count;
// then the undo record keeps the staged pages with their originals, and the
// journal writes them as one crash-safe unit. Before a step stages a change
// it verifies what it changes (the row's page and slot, the index path, the
// row count, the global usage map) and refuses a damaged file, so a refused
// delete writes nothing.
#include "jet/detail/RowDeleter.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <unordered_set>

#include "jet/Error.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/DataPage.h"
#include "jet/detail/DatabaseView.h"
#include "jet/detail/FileLock.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexEditor.h"
#include "jet/detail/IndexKey.h"
#include "jet/detail/Journal.h"
#include "jet/detail/Relationships.h"
#include "jet/detail/ResultSetStorage.h"
#include "jet/detail/RowDecoder.h"
#include "jet/detail/UndoRecord.h"
#include "jet/detail/UsageMap.h"

namespace jet::detail {

namespace f = format;

namespace {

const char* const kRowChanged =
    "Row cannot be located for updating. Some values may have been changed since it was last read.";

class Deletion {
public:
    explicit Deletion(DatabaseView& db) : db_(db) {}

    // The current image of a page: staged by this deletion, or as on disk.
    std::vector<std::uint8_t> page(std::uint32_t number) {
        if (const auto* staged = changes_.modified(number)) return *staged;
        return db_.pager().page(number, "page")->copy();
    }
    void stage(std::uint32_t number, std::vector<std::uint8_t> image) {
        PagePtr original = db_.pager().page(number, "page");
        changes_.stage(number, *original, std::move(image));
    }

    // The row's bytes, following a moved row to where it lives. Empty
    // optional when the slot is deleted.
    std::optional<std::span<const std::uint8_t>> rowBytes(RowLocation loc, std::vector<PagePtr>& holders) {
        PagePtr p = db_.pager().page(loc.page, "data page");
        holders.push_back(p);
        if ((*p)[0] != std::uint8_t(f::PageType::Data)) return std::nullopt;
        ByteReader r = db_.pager().reader(p, loc.page);
        DataPage dp(r);
        if (loc.row >= dp.rowCount()) return std::nullopt;
        RowSlot s = dp.slot(loc.row);
        if (s.deleted) return std::nullopt;
        if (!s.overflow) return std::span<const std::uint8_t>(p->data() + s.start, s.end - s.start);
        PagePtr moved;
        auto row = followMovedRow(db_.pager(), r, s, loc.row, moved);
        holders.push_back(std::move(moved));
        return row;
    }

    // Stages the deletion of the live row at `loc` of `table` with every row
    // its cascades take. Rows are followed one by one, not table by table: a
    // table related to itself cascades along its rows, and a row already
    // taken is not taken again, so a cycle of rows ends.
    void remove(const TableDefinition& table, RowLocation loc) {
        tables_.try_emplace(table.firstPage, table);
        std::deque<std::pair<std::uint32_t, RowLocation>> work{{table.firstPage, loc}};
        taken_.insert(key(table.firstPage, loc));
        while (!work.empty()) {
            auto [tablePage, at] = work.front();
            work.pop_front();
            const TableDefinition& t = tables_.at(tablePage);
            std::vector<PagePtr> holders;
            auto bytes = rowBytes(at, holders);
            if (!bytes) throw Error(ErrorCategory::Conflict, kRowChanged);
            RowDecoder row(db_.pager(), t);
            row.load(*bytes, at.page, at.row);
            // Step 4: relationships. Rows this deletion takes anyway (the row
            // itself, when it refers to itself) need no cascade and forbid
            // nothing.
            for (ReferringRows& ref : referringRows(db_, t, row)) {
                std::vector<RowLocation> others;
                for (RowLocation r : ref.rows)
                    if (!taken_.count(key(ref.table.firstPage, r))) others.push_back(r);
                if (others.empty()) continue;
                if (!ref.cascadeDeletes)
                    throw Error(ErrorCategory::Conflict, "The record cannot be deleted or changed because table '" +
                                                             ref.table.name + "' includes related records.");
                std::uint32_t refPage = ref.table.firstPage;
                tables_.try_emplace(refPage, std::move(ref.table));
                for (RowLocation r : others) {
                    taken_.insert(key(refPage, r));
                    work.emplace_back(refPage, r);
                }
            }
            stageRow(t, at, row);
        }
    }

    PageChanges& changes() { return changes_; }
    // Rows taken so far, cascaded ones included.
    std::size_t rows() const { return taken_.size(); }

private:
    // Steps 5 to 7 for one row, whose values `row` has loaded.
    void stageRow(const TableDefinition& table, RowLocation loc, RowDecoder& row) {
        verifyRowCount(table);
        // Step 5: the slot of the header row carries the flag, also when the
        // data moved; the overflow bit goes with it, as Access sets both.
        auto data = page(loc.page);
        const std::string dataPlace = "'" + db_.path() + "' page " + std::to_string(loc.page);
        std::size_t slot = DataPage::slotOffset(loc.row);
        std::uint16_t raw = ByteReader(data, dataPlace).u16(slot, "row slot");
        raw |= f::kRowDeletedFlag | f::kRowOverflowFlag;
        ByteWriter(data, dataPlace).putU16(slot, raw, "row slot");
        stage(loc.page, std::move(data));

        // Step 6: every physical index. The row's key leads to its entry
        // through a few pages; where the key cannot be computed, the entry is
        // found by the row pointer alone, walking the index. An index that
        // ignores nulls holds no entry for a row whose key is all null, so
        // there the key's place is all that is looked at.
        std::vector<std::uint8_t> key;
        for (std::size_t i = 0; i < table.physicalIndexes.size(); ++i) {
            const PhysicalIndex& ix = table.physicalIndexes[i];
            std::string place = "table '" + table.name + "' index " + indexName(table, i);
            IndexEditor editor(db_.pager(), changes_, place, table.firstPage);
            const bool mayBeAbsent = ix.ignoreNulls() && allKeyColumnsNull(table, ix, row);
            auto search = !IndexKey::ofRow(table, ix, row, key) ? IndexEditor::Search::Walk
                          : mayBeAbsent                        ? IndexEditor::Search::ByKey
                                                               : IndexEditor::Search::ByKeyElseWalk;
            if (editor.removeRow(ix.rootPage, loc, search, key)) {
                for (std::uint32_t freed : editor.freedPages())
                    markFreeInGlobalUsageMap(db_.pager(), changes_, freed);
                continue;
            }
            if (mayBeAbsent) continue;
            throw Error(ErrorCategory::Corruption, "The database file '" + db_.path() + "' is damaged: " + place +
                                                       " has no entry for the row at page " +
                                                       std::to_string(loc.page) + ", row " +
                                                       std::to_string(loc.row) + ".");
        }

        // Step 7: the row count on the first definition page.
        auto def = page(table.firstPage);
        const std::string defPlace = "'" + db_.path() + "' definition of table '" + table.name + "'";
        std::uint32_t count = ByteReader(def, defPlace).u32(f::kTdefRowCountOffset, "row count");
        if (count == 0)
            throw Error(ErrorCategory::Corruption, "The database file '" + db_.path() + "' is damaged: table '" +
                                                       table.name + "' counts no rows but has one to delete.");
        ByteWriter(def, defPlace).putU32(f::kTdefRowCountOffset, count - 1, "row count");
        stage(table.firstPage, std::move(def));
    }

    // The table's stored row count must be the number of its live rows before
    // one is taken from it: a count that is already wrong is damage, and
    // writing a new one would hide it. The rows are counted by the entries of
    // an index that holds every row, which takes far fewer pages than the
    // rows themselves; a table without one is scanned.
    void verifyRowCount(const TableDefinition& table) {
        if (!countChecked_.insert(table.firstPage).second) return;
        std::uint64_t live = 0;
        const PhysicalIndex* whole = nullptr;
        for (const auto& ix : table.physicalIndexes)
            if (!ix.ignoreNulls() && !whole) whole = &ix;
        if (whole)
            live = db_.indexEntryCount(*whole);
        else
            db_.scan(table, [&](RowLocation, RowDecoder&) { ++live; });
        PagePtr def = db_.pager().page(table.firstPage, "table definition page");
        std::uint32_t stored = loadU32(def->data() + f::kTdefRowCountOffset);
        if (stored != live)
            throw Error(ErrorCategory::Corruption,
                        "The database file '" + db_.path() + "' is damaged: table '" + table.name + "' counts " +
                            std::to_string(stored) + " rows, " + std::to_string(live) + " are " +
                            (whole ? "in its index" : "live") + ".");
    }

    static std::uint64_t key(std::uint32_t tablePage, RowLocation loc) {
        return std::uint64_t(tablePage) << 32 | std::uint64_t(loc.page) << 8 | (loc.row & 0xFF);
    }
    static std::string indexName(const TableDefinition& t, std::size_t physical) {
        for (const auto& li : t.logicalIndexes)
            if (li.physical == physical) return "'" + li.name + "'";
        return std::to_string(physical);
    }
    static bool allKeyColumnsNull(const TableDefinition& t, const PhysicalIndex& ix, RowDecoder& row) {
        for (const auto& c : ix.columns) {
            for (std::size_t i = 0; i < t.columns.size(); ++i)
                if (t.columns[i].number == c.columnNumber && !row.isNull(i)) return false;
        }
        return true;
    }

    DatabaseView& db_;
    PageChanges changes_;
    std::map<std::uint32_t, TableDefinition> tables_;  // by definition page; nodes stay put
    std::unordered_set<std::uint64_t> taken_;           // (table, row) of every row this deletion takes
    std::unordered_set<std::uint32_t> countChecked_;    // tables whose row count was verified
};

// Whether the stored row still holds exactly the snapshot's values.
bool matchesSnapshot(const TableDefinition& table, RowDecoder& row, const ResultSet& result, std::size_t index) {
    const ResultSet::Storage& snap = result.storage();
    std::vector<std::uint8_t> then, now;
    for (std::size_t c = 0; c < snap.columns.size(); ++c) {
        int column = table.findColumn(snap.columns[c].name);
        if (column < 0) return false;
        if (snap.image(index, c, then) != row.cellImage(std::size_t(column), now) || then != now) return false;
    }
    return true;
}

}  // namespace

void deleteRowInFile(DatabaseView& db, const ResultSet& result, std::size_t row, JournalFileSystem& fs) {
    // Step 1: validate, lock, and roll back what a crashed writer left.
    if (row >= result.rowCount())
        throw Error(ErrorCategory::InvalidArgument, "Either BOF or EOF is True, or the current record has been deleted.");
    db.followReplacement();
    Journal& journal = db.writer(fs);
    if (journal.failed())
        throw Error(ErrorCategory::Io, "An earlier write to '" + db.path() +
                                           "' failed; close and reopen the database before changing it again.");
    FileLock lock(db.file(), FileLock::Kind::Exclusive);
    // Replaced between the check above and the lock: writing now would change
    // a file nobody will read again and report success.
    if (!db.file().stillNamedBy(db.path()))
        throw Error(ErrorCategory::Conflict, "The database file '" + db.path() +
                                                 "' was replaced by another program while it was being changed; "
                                                 "search again and repeat the deletion.");
    recoverJournalLocked(db.path(), db.file(), fs);
    db.pager().refresh();

    TableDefinition table = db.table(result.tableName());
    RowLocation loc = result.location(row);
    Deletion deletion(db);

    // Damage found on the way stops the delete before any write.
    try {
        // Steps 2 and 3: the row as it is now must be the row the user saw.
        std::vector<PagePtr> holders;
        auto bytes = deletion.rowBytes(loc, holders);
        if (!bytes) throw Error(ErrorCategory::Conflict, kRowChanged);
        RowDecoder decoder(db.pager(), table);
        decoder.load(*bytes, loc.page, loc.row);
        if (!matchesSnapshot(table, decoder, result, row)) throw Error(ErrorCategory::Conflict, kRowChanged);

        // Steps 4 to 7, staged; then one journaled write.
        deletion.remove(table, loc);
    } catch (const Error& e) {
        if (e.category() != ErrorCategory::Corruption) throw;
        throw Error(ErrorCategory::Corruption,
                    std::string(e.what()) + " Nothing was deleted; compact and repair the database in Access.");
    }
    // What it takes to undo the delete is on disk before any page of it is,
    // so no delete reaches the file without a way back.
    UndoEntry undo;
    undo.file = db.file().identity();
    undo.fileSize = db.file().size();
    undo.table = table.name;
    undo.row = loc;
    undo.rows = static_cast<std::uint32_t>(deletion.rows());
    undo.pageCount = static_cast<std::uint32_t>(deletion.changes().pages().size());
    undo.pages = deletion.changes();
    UndoRecord record = UndoRecord::read(db.path(), fs);
    record.add(std::move(undo));
    record.write(db.path(), fs);
    journal.commit(deletion.changes());
}

}  // namespace jet::detail
