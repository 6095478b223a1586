// The part of an open database that the delete, the relationships it follows
// and the integrity check work with: its pages and catalog, table definitions
// and their rows, and for the delete the file with its writer. They take this
// view rather than DatabaseImpl, which calls them, so that none of them
// depends on the statement engine or on the others through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/ResultSet.h"
#include "jet/detail/Format.h"
#include "jet/detail/Pager.h"
#include "jet/detail/TableDefinition.h"

namespace jet::detail {

class Journal;
class JournalFileSystem;
class RowDecoder;

struct CatalogEntry {
    std::string name;
    std::int32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t page = 0;  // table definition page
    bool systemTable() const { return flags & format::kObjectSystemFlags; }
};

// Implemented by DatabaseImpl. Calls are made once per table or statement,
// never per row of a search: the rows themselves reach the visitors.
class DatabaseView {
public:
    // Called for each row with its location, the row loaded into the decoder.
    using RowVisitor = std::function<void(RowLocation, RowDecoder&)>;

    // The absolute name the database was opened by.
    virtual const std::string& path() const = 0;
    // The file open now; another one after followReplacement() found the
    // name given to a new file.
    virtual PageFile& file() = 0;
    // Another program may rename a new price list over ours (a compaction, a
    // restore) or delete it while we hold it open: from then on reads would
    // see the old file and deletes would land in it unseen. Reopens the file
    // the path now names, recovering and validating it as at open; a file
    // that is gone is Error(NotFound). Call before each statement or write.
    virtual void followReplacement() = 0;
    // The writer of the open file, made with `fs` at the first write and kept
    // across writes, so that once a write has failed it goes on refusing
    // (Journal::failed) until the database is reopened. It belongs to the
    // file: a file put in its place by followReplacement() gets a new one.
    virtual Journal& writer(JournalFileSystem& fs) = 0;
    // Pages as they are now; callers refresh() it when a new statement starts.
    // The same object for as long as the database is open.
    virtual Pager& pager() = 0;
    virtual std::vector<CatalogEntry> catalog() = 0;
    // A table (system tables included) by name, case-blind; Error(NotFound).
    virtual TableDefinition table(std::string_view name) = 0;
    // Calls `visit` for each live row in physical order with its location.
    // Overflowed rows are read from where they moved but keep their slot.
    virtual void scan(const TableDefinition& table, const RowVisitor& visit) = 0;
    // Calls `visit` for each live row of `table` among `rows` once, in
    // physical order, each page read once. Error(Corruption) for a row on a
    // page that holds no rows of the table.
    virtual void visitRows(const TableDefinition& table, const std::vector<RowLocation>& rows,
                           const RowVisitor& visit) = 0;
    // The number of entries in a physical index, counted on the leaves its
    // nodes name. Error(Corruption) when the tree names a page twice, is
    // deeper than any real one or names a page that is no index page.
    virtual std::uint64_t indexEntryCount(const PhysicalIndex& index) = 0;

protected:
    // Never owned or destroyed through the view.
    ~DatabaseView() = default;
};

}  // namespace jet::detail
