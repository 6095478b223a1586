// The engine behind jet::Database: the catalog, table definitions, scans and
// the price-list statement over one open file.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "jet/Database.h"
#include "jet/detail/DataPage.h"
#include "jet/detail/LikePattern.h"
#include "jet/detail/Pager.h"
#include "jet/detail/RowDecoder.h"
#include "jet/detail/TableDefinition.h"

namespace jet::detail {

class Journal;
class JournalFileSystem;

struct CatalogEntry {
    std::string name;
    std::int32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t page = 0;  // table definition page
    bool systemTable() const { return flags & format::kObjectSystemFlags; }
};

class DatabaseImpl : public Database {
public:
    // Takes the open file; recovers an interrupted write, then validates it.
    DatabaseImpl(std::string path, std::unique_ptr<PageFile> file);
    ~DatabaseImpl() override;

    std::vector<std::string> tableNames() override;
    ResultSet readTable(std::string_view table) override;
    ResultSet execute(std::string_view statement, const std::vector<std::u16string>& parameters) override;
    void deleteRow(ResultSet& result, std::size_t row) override;
    std::vector<std::string> check() override;
    RestoredRow undoLastDelete() override;
    // The same, with the journal and the undo record kept by `fs`.
    RestoredRow undoLastDelete(JournalFileSystem& fs);

    PageFile& file() { return *file_; }
    // Another program may rename a new price list over ours (a compaction, a
    // restore) or delete it while we hold it open: from then on reads would
    // see the old file and deletes would land in it unseen. Reopens the file
    // the path now names, recovering and validating it as at open; a file
    // that is gone is Error(NotFound). Call before each statement or write.
    void followReplacement();
    // The writer of the open file, made with `fs` at the first write and kept
    // across writes, so that once a write has failed it goes on refusing
    // (Journal::failed) until the database is reopened. It belongs to the
    // file: a file put in its place by followReplacement() gets a new one.
    Journal& writer(JournalFileSystem& fs);
    // Pages as they are now; callers refresh() it when a new statement starts.
    Pager& pager() { return pager_; }
    std::vector<CatalogEntry> catalog();
    // A table (system tables included) by name, case-blind; Error(NotFound).
    TableDefinition table(std::string_view name);
    // Data pages of the table, ascending.
    std::vector<std::uint32_t> dataPages(const TableDefinition& table);
    // Calls `visit` for each live row in physical order with its location.
    // Overflowed rows are read from where they moved but keep their slot.
    void scan(const TableDefinition& table,
              const std::function<void(RowLocation, RowDecoder&)>& visit);
    // Calls `visit` for each live row of `table` among `rows` once, in
    // physical order, each page read once. Error(Corruption) for a row on a
    // page that holds no rows of the table.
    void visitRows(const TableDefinition& table, const std::vector<RowLocation>& rows,
                   const std::function<void(RowLocation, RowDecoder&)>& visit);
    // The number of entries in a physical index, counted on the leaves its
    // nodes name. Error(Corruption) when the tree names a page twice, is
    // deeper than any real one or names a page that is no index page.
    std::uint64_t indexEntryCount(const PhysicalIndex& index);

    // The bytes of the live row at `location`, followed to where it moved;
    // nullopt when its slot is deleted. `holder` keeps the bytes alive.
    // Error(Corruption) when the page lies beyond the file or is no data
    // page, the slot does not exist or a move is broken.
    std::optional<std::span<const std::uint8_t>> rowAt(RowLocation location, PagePtr& holder);

private:
    // Calls `visit(number, page)` for each of `pages` in turn, reading them
    // a block at a time with the next stretch announced.
    template <typename Visit>
    void forEachPage(std::span<const std::uint32_t> pages, const char* what, Visit&& visit);
    template <typename Visit>
    void scanRows(const TableDefinition& table, Visit&& visit);
    // Calls `visit(location, row, place)` for each live row of `rows`,
    // reading them page by page; `place` is the row's position in `rows`.
    template <typename Visit>
    void fetchRows(const TableDefinition& table, const std::vector<RowLocation>& rows, Visit&& visit);
    // The index whose order a search on `column` returns its rows in.
    static const PhysicalIndex* orderIndex(const TableDefinition& table, std::size_t column);
    // Whether `like` on `column` can be answered from `index`, and the bytes
    // every key of a matching row begins with.
    static bool seekKey(const TableDefinition& table, std::size_t column, const PhysicalIndex& index,
                        const LikePattern& like, std::vector<std::uint8_t>& key);
    ResultSet run(const TableDefinition& table, int column, const std::u16string* pattern);

    std::unique_ptr<PageFile> file_;
    Pager pager_;
    std::unique_ptr<Journal> writer_;
};

}  // namespace jet::detail
