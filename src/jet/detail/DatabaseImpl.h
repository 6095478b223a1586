// The engine behind jet::Database: the catalog, table definitions, scans and
// the price-list statement over one open file.
#pragma once

#include <memory>
#include <optional>

#include "jet/Database.h"
#include "jet/detail/DataPage.h"
#include "jet/detail/DatabaseView.h"
#include "jet/detail/LikePattern.h"
#include "jet/detail/Pager.h"
#include "jet/detail/RowDecoder.h"
#include "jet/detail/TableDefinition.h"

namespace jet::detail {

class Journal;
class JournalFileSystem;

class DatabaseImpl final : public Database, public DatabaseView {
public:
    // Takes the open file; recovers an interrupted write, then validates it.
    DatabaseImpl(std::string path, std::unique_ptr<PageFile> file);
    ~DatabaseImpl() override;

    std::vector<std::string> tableNames() override;
    ResultSet readTable(std::string_view table) override;
    ResultSet execute(std::string_view statement, const std::vector<std::u16string>& parameters) override;
    void deleteRow(const ResultSet& result, std::size_t row) override;
    std::vector<std::string> check() override;
    RestoredRow undoLastDelete() override;
    // The same, with the journal and the undo record kept by `fs`.
    RestoredRow undoLastDelete(JournalFileSystem& fs);

    // The view the delete, the relationships and the check take (contracts
    // in DatabaseView.h).
    const std::string& path() const override { return Database::path(); }
    PageFile& file() override { return *file_; }
    void followReplacement() override;
    Journal& writer(JournalFileSystem& fs) override;
    Pager& pager() override { return pager_; }
    std::vector<CatalogEntry> catalog() override;
    TableDefinition table(std::string_view name) override;
    void scan(const TableDefinition& table, const RowVisitor& visit) override;
    void visitRows(const TableDefinition& table, const std::vector<RowLocation>& rows,
                   const RowVisitor& visit) override;
    std::uint64_t indexEntryCount(const PhysicalIndex& index) override;

    // Data pages of the table, ascending.
    std::vector<std::uint32_t> dataPages(const TableDefinition& table);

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
