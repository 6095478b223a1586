#include "jet/detail/Relationships.h"

#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/LikePattern.h"
#include "jet/detail/RowDecoder.h"

namespace jet::detail {

namespace {

namespace f = format;

int positionOfColumnNumber(const TableDefinition& t, std::uint16_t number) {
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].number == number) return int(i);
    return -1;
}

// One key column of a row in comparable form: text folded to upper case as
// Access's General order does for the letters both files can hold, every
// other type as stored. Empty optional for null.
std::optional<std::u16string> keyValue(RowDecoder& row, const TableDefinition& t, int column) {
    if (row.isNull(std::size_t(column))) return std::nullopt;
    ColumnType type = t.columns[std::size_t(column)].column.type;
    std::u16string out;
    if (type == ColumnType::Text || type == ColumnType::Memo) {
        row.text(std::size_t(column), out);
        // Keys ignore trailing spaces and letter case.
        while (!out.empty() && out.back() == u' ') out.pop_back();
        // The same folding as the search's, so that "ž" and "Ž" (whose codes
        // pair the other way round from "č" and "Č") are one key.
        for (auto& c : out) c = LikePattern::fold(c);
        return out;
    }
    std::vector<std::uint8_t> cell;
    row.cellImage(std::size_t(column), cell);
    out.assign(cell.begin(), cell.end());
    return out;
}

}  // namespace

std::vector<ReferringRows> referringRows(DatabaseImpl& db, const TableDefinition& table, RowDecoder& row) {
    std::vector<ReferringRows> out;
    for (const LogicalIndex& li : table.logicalIndexes) {
        if (!li.foreignKey() || li.relatedIndex < 0 || li.relatedTableType != f::kRelationshipOneSide) continue;
        // Find the other table by its definition page.
        const CatalogEntry* other = nullptr;
        auto catalog = db.catalog();
        for (const auto& e : catalog)
            if (e.page == li.relatedTablePage) other = &e;
        if (!other)
            throw Error(ErrorCategory::Corruption, "The relationship of index '" + li.name + "' of table '" +
                                                       table.name + "' names a table that does not exist.");
        ReferringRows ref;
        ref.table = TableDefinition::read(db.pager(), other->page, other->name);
        ref.cascadeDeletes = li.cascadeDeletes;
        // The "many" side names this index back. Go by that first: a writer
        // of files has been seen to give the "one" side of a table related to
        // itself its own number as the other side's, which would make every
        // row refer to itself.
        const LogicalIndex* theirs = nullptr;
        for (const auto& o : ref.table.logicalIndexes)
            if (o.foreignKey() && o.relatedTableType == f::kRelationshipManySide &&
                o.relatedTablePage == table.firstPage && o.relatedIndex == std::int32_t(li.number))
                theirs = &o;
        for (const auto& o : ref.table.logicalIndexes)
            if (!theirs && std::int32_t(o.number) == li.relatedIndex &&
                !(ref.table.firstPage == table.firstPage && o.number == li.number))
                theirs = &o;
        if (!theirs || li.physical >= table.physicalIndexes.size() ||
            theirs->physical >= ref.table.physicalIndexes.size())
            throw Error(ErrorCategory::Corruption, "The relationship of index '" + li.name + "' of table '" +
                                                       table.name + "' is damaged.");
        const auto& ourColumns = table.physicalIndexes[li.physical].columns;
        const auto& theirColumns = ref.table.physicalIndexes[theirs->physical].columns;
        if (ourColumns.size() != theirColumns.size())
            throw Error(ErrorCategory::Corruption, "The relationship of index '" + li.name + "' of table '" +
                                                       table.name + "' joins different numbers of columns.");
        std::vector<std::u16string> key;
        bool anyNull = false;
        std::vector<int> theirPositions;
        for (std::size_t k = 0; k < ourColumns.size(); ++k) {
            int ours = positionOfColumnNumber(table, ourColumns[k].columnNumber);
            int their = positionOfColumnNumber(ref.table, theirColumns[k].columnNumber);
            if (ours < 0 || their < 0)
                throw Error(ErrorCategory::Corruption, "The relationship of index '" + li.name +
                                                           "' names a column that does not exist.");
            auto v = keyValue(row, table, ours);
            if (!v) anyNull = true;
            key.push_back(v.value_or(u""));
            theirPositions.push_back(their);
        }
        if (anyNull) continue;
        db.scan(ref.table, [&](RowLocation loc, RowDecoder& r) {
            for (std::size_t k = 0; k < key.size(); ++k) {
                auto v = keyValue(r, ref.table, theirPositions[k]);
                if (!v || *v != key[k]) return;
            }
            ref.rows.push_back(loc);
        });
        if (!ref.rows.empty()) out.push_back(std::move(ref));
    }
    return out;
}

}  // namespace jet::detail
