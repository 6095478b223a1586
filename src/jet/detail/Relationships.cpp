#include "jet/detail/Relationships.h"

#include <optional>

#include "jet/Error.h"
#include "jet/detail/DatabaseView.h"
#include "jet/detail/Format.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/IndexKey.h"
#include "jet/detail/IndexRange.h"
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

// The bytes every key in their index of a row that refers to `row` begins
// with, as far as the keys can say: the whole keys of number and date
// columns, and of a text, which refers whatever its letter case, the
// primary weights its every fold-equal spelling shares and the mark after
// them; the columns after a text are left to the comparison. False when
// their index cannot be sought: a descending or unencoded column, a kind
// that differs from ours, a text with a character of no known weight.
bool keyPrefix(const TableDefinition& ours, RowDecoder& row, const std::vector<IndexColumn>& ourColumns,
               const TableDefinition& theirs, const std::vector<IndexColumn>& theirColumns,
               std::vector<std::uint8_t>& prefix) {
    prefix.clear();
    std::vector<std::uint8_t> image, part;
    std::u16string text;
    for (std::size_t k = 0; k < ourColumns.size(); ++k) {
        auto ourPosition = std::size_t(positionOfColumnNumber(ours, ourColumns[k].columnNumber));
        const ColumnDefinition& our = ours.columns[ourPosition];
        auto theirPosition = std::size_t(positionOfColumnNumber(theirs, theirColumns[k].columnNumber));
        const ColumnDefinition& their = theirs.columns[theirPosition];
        if (!theirColumns[k].ascending || our.column.type != their.column.type || !IndexKey::encodes(their))
            return false;
        if (their.column.type == ColumnType::Text || their.column.type == ColumnType::Memo) {
            row.text(ourPosition, text);
            if (!GeneralSortOrder::seekPrefix(text, part)) return false;
            prefix.insert(prefix.end(), part.begin(), part.end());
            prefix.push_back(f::kTextKeyEndOfText);
            return true;
        }
        if (!row.cellImage(ourPosition, image) || !IndexKey::appendColumn(their, true, &image, prefix)) return false;
    }
    return true;
}

}  // namespace

std::vector<ReferringRows> referringRows(DatabaseView& db, const TableDefinition& table, RowDecoder& row) {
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
        auto refers = [&](RowLocation loc, RowDecoder& r) {
            for (std::size_t k = 0; k < key.size(); ++k) {
                auto v = keyValue(r, ref.table, theirPositions[k]);
                if (!v || *v != key[k]) return;
            }
            ref.rows.push_back(loc);
        };
        // Their index on the key holds every row that can refer to ours:
        // only the rows under the key's first bytes are read, and decided as
        // the scan decides them.
        std::vector<std::uint8_t> prefix;
        const PhysicalIndex& theirIndex = ref.table.physicalIndexes[theirs->physical];
        if (keyPrefix(table, row, ourColumns, ref.table, theirColumns, prefix)) {
            std::vector<RowLocation> candidates;
            IndexRange(db.pager(), "table '" + ref.table.name + "' index '" + theirs->name + "'")
                .rows(theirIndex.rootPage, prefix, [&](RowLocation l) { candidates.push_back(l); });
            db.visitRows(ref.table, candidates, refers);
        } else {
            db.scan(ref.table, refers);
        }
        if (!ref.rows.empty()) out.push_back(std::move(ref));
    }
    return out;
}

}  // namespace jet::detail
