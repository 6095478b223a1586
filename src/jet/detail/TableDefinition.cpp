/*
 * Reads a table's definition from its chain of pages into a TableDefinition, and turns stored
 * texts into UTF-16. The pages are joined into one buffer, and the sections are read in file
 * order: counts, column descriptors, column names, physical index descriptors, logical index
 * descriptors, then logical index names. One cursor, `pos`, carries the reading from each section
 * into the next. Cross-references are checked as they are met, so a damaged definition throws a
 * Corruption error instead of yielding columns or indexes that point nowhere. The columns are
 * sorted by number only at the end.
 */
#include "jet/detail/TableDefinition.h"

#include <algorithm>
#include <unordered_set>

#include "jet/Error.h"
#include "jet/detail/Format.h"
#include "jet/detail/StoredText.h"

namespace jet::detail {

namespace f = format;

// A plain value takes two bytes per unit, so an odd trailing byte is dropped. A compressed value
// starts FF FE, so b.size() is at least 2 there and b.size() - 2 cannot wrap.
void decodeText(std::span<const std::uint8_t> b, std::u16string& out) {
    // Sized once and written in place: this runs for every text cell of a
    // result, so it must not grow the string character by character.
    StoredText text(b);
    if (!text.compressed()) {
        out.resize(b.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = char16_t(loadU16(b.data() + 2 * i));
        return;
    }
    // After the marker each character takes at least one byte, so this bounds the count from
    // above. For FF FE 41 42 the string is sized to 2, two units are written, and n ends at 2.
    out.resize(b.size() - 2);
    std::size_t n = 0;
    for (char16_t c; text.next(c);) out[n++] = c;
    out.resize(n);
}

// These are the bytes a fixed column takes in the row. Booleans take none here. Types not listed
// use their declared length.
std::size_t ColumnDefinition::fixedSize() const {
    switch (column.type) {
        case ColumnType::Boolean: return 0;
        case ColumnType::Byte: return 1;
        case ColumnType::Integer: return 2;
        case ColumnType::Long:
        case ColumnType::Single: return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime: return 8;
        case ColumnType::Guid: return 16;
        case ColumnType::Numeric: return 17;
        default: return column.length;
    }
}

// This is a linear search for the first column whose name matches ignoring ASCII case. It gives -1
// when no column matches.
int TableDefinition::findColumn(std::string_view n) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreAsciiCase(columns[i].column.name, n)) return int(i);
    return -1;
}

namespace {

// A definition is at most this many pages; a longer chain is taken for a cycle.
constexpr std::size_t kMaxDefinitionPages = 64;

// A name is a u16 byte count followed by that many bytes of stored text, which may be compressed.
// `pos` is moved past both.
std::string readName(const ByteReader& r, std::size_t& pos) {
    std::uint16_t len = r.u16(pos, "name length");
    auto bytes = r.slice(pos + f::kNameLengthSize, len, "name");
    pos += f::kNameLengthSize + len;
    std::u16string wide;
    decodeText(bytes, wide);
    return utf16ToUtf8(wide);
}

}  // namespace

TableDefinition TableDefinition::read(Pager& pager, std::uint32_t first, const std::string& name) {
    TableDefinition t;
    t.name = name;
    t.firstPage = first;
    std::vector<std::uint8_t> def;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t p = first; p != 0;) {
        // The insert fails on a page already visited, which is a loop. The size check is made
        // after the insert, so the 65th distinct page also throws.
        if (!seen.insert(p).second || seen.size() > kMaxDefinitionPages)
            throw Error(ErrorCategory::Corruption, "The database file '" + pager.fileName() +
                                                       "' is damaged: the definition of table '" + name +
                                                       "' has a page chain that loops (page " + std::to_string(p) + ").");
        PagePtr page = pager.page(p, f::PageType::TableDefinition, "table definition page");
        t.pages.push_back(p);
        // The first page is kept whole, so the header offsets below index `def` directly. Each
        // later page adds only what follows its own header, so `def` reads as one continuous
        // definition.
        if (def.empty()) def.insert(def.end(), page->begin(), page->end());
        else def.insert(def.end(), page->begin() + f::kTdefHeaderSize, page->end());
        // A next-page pointer of 0 ends the chain.
        p = loadU32(page->data() + f::kTdefNextPageOffset);
    }
    ByteReader r(def, "'" + pager.fileName() + "' definition of table '" + name + "' (page " +
                          std::to_string(first) + ")");
    t.rowCount = r.u32(f::kTdefRowCountOffset);
    t.maxColumns = r.u16(f::kTdefMaxColumnsOffset);
    t.varColumnCount = r.u16(f::kTdefVarColumnsOffset);
    std::uint16_t columnCount = r.u16(f::kTdefColumnCountOffset);
    std::uint32_t logicalCount = r.u32(f::kTdefLogicalIndexCountOffset);
    std::uint32_t physicalCount = r.u32(f::kTdefPhysicalIndexCountOffset);
    t.usedPagesPointer = r.u32(f::kTdefUsedPagesOffset);
    t.freePagesPointer = r.u32(f::kTdefFreePagesOffset);
    // Counts are bounded by what could fit at all, so a damaged count cannot
    // make us allocate or loop without end.
    if (physicalCount > def.size() / f::kPhysicalIndexEntrySize ||
        logicalCount > def.size() / f::kLogicalIndexEntrySize || columnCount > def.size() / f::kColumnEntrySize)
        throw Error(ErrorCategory::Corruption, r.place() + ": impossible column or index counts.");

    // The column descriptors begin after one count entry for each physical index.
    std::size_t pos = f::kTdefIndexCountsStart + std::size_t(physicalCount) * f::kTdefIndexCountEntrySize;
    r.require(pos, std::size_t(columnCount) * f::kColumnEntrySize, "column descriptors");
    for (std::uint16_t i = 0; i < columnCount; ++i, pos += f::kColumnEntrySize) {
        ColumnDefinition c;
        std::uint8_t type = r.u8(pos + f::kColumnTypeOffset);
        c.column.type = static_cast<ColumnType>(type);
        c.number = r.u16(pos + f::kColumnNumberOffset);
        c.varIndex = r.u16(pos + f::kColumnVarIndexOffset);
        c.flags = r.u8(pos + f::kColumnFlagsOffset);
        c.fixed = c.flags & f::kColumnFixedFlag;
        c.compressedText = r.u8(pos + f::kColumnExtFlagsOffset) & f::kColumnCompressedUnicodeFlag;
        c.fixedOffset = r.u16(pos + f::kColumnFixedOffsetOffset);
        c.column.length = r.u16(pos + f::kColumnLengthOffset);
        if (c.column.type == ColumnType::Text || c.column.type == ColumnType::Memo) {
            c.sortOrder = r.u16(pos + f::kColumnSortOrderOffset);
            c.sortVersion = r.u8(pos + f::kColumnSortVersionOffset);
        }
        if (c.column.type == ColumnType::Numeric) {
            c.column.precision = r.u8(pos + f::kColumnPrecisionOffset);
            c.column.scale = r.u8(pos + f::kColumnScaleOffset);
        }
        c.fixedBytes = static_cast<std::uint16_t>(c.fixedSize());
        t.columns.push_back(c);
    }
    // The names follow all descriptors and come in the same order, which is why the sort by number
    // has to wait until after this step.
    for (auto& c : t.columns) c.column.name = readName(r, pos);
    // A column outside the row layout would read as null in every row, as if
    // it had been added after the rows were written: a damaged definition
    // must not pass for an empty column.
    std::vector<bool> numbers(t.maxColumns, false);
    for (const auto& c : t.columns) {
        auto outside = [&](const std::string& what) {
            return Error(ErrorCategory::Corruption, "The database file '" + pager.fileName() +
                                                        "' is damaged: column '" + c.column.name + "' of table '" +
                                                        name + "' has " + what + ".");
        };
        if (c.number >= t.maxColumns || numbers[c.number])
            throw outside("the number " + std::to_string(c.number) + ", not one of the table's " +
                          std::to_string(t.maxColumns) + " distinct column numbers");
        numbers[c.number] = true;
        if (!c.fixed && c.varIndex >= t.varColumnCount)
            throw outside("the variable-column slot " + std::to_string(c.varIndex) + " of " +
                          std::to_string(t.varColumnCount));
        // A fixed value must end within the largest row, less the row's column-count field.
        if (c.fixed && std::size_t(c.fixedOffset) + c.fixedSize() > f::kMaxRowSize - f::kRowColumnCountSize)
            throw outside("a fixed place at " + std::to_string(c.fixedOffset) + " of " +
                          std::to_string(c.fixedSize()) + " bytes, past the largest row");
    }

    // The physical index descriptors follow the last column name. definitionOffset keeps where
    // each descriptor lies in `def`.
    for (std::uint32_t i = 0; i < physicalCount; ++i, pos += f::kPhysicalIndexEntrySize) {
        r.require(pos, f::kPhysicalIndexEntrySize, "index descriptor");
        PhysicalIndex ix;
        ix.definitionOffset = pos;
        for (std::size_t k = 0; k < f::kIndexMaxColumns; ++k) {
            std::size_t e = pos + f::kPhysicalIndexColumnsOffset + k * f::kIndexColumnEntrySize;
            std::uint16_t col = r.u16(e);
            // An empty slot is skipped with continue rather than ending the loop, so later slots
            // are still read.
            if (col == f::kIndexNoColumn) continue;
            if (col >= numbers.size() || !numbers[col])
                throw Error(ErrorCategory::Corruption, "The database file '" + pager.fileName() +
                                                           "' is damaged: an index of table '" + name +
                                                           "' names column number " + std::to_string(col) +
                                                           ", which the table does not have.");
            // The flag byte follows the slot's 2-byte column number. An index refers to columns by
            // number, not by position, so the sort below leaves it valid.
            ix.columns.push_back({col, (r.u8(e + 2) & f::kIndexColumnAscendingFlag) != 0});
        }
        ix.usedPagesPointer = r.u32(pos + f::kPhysicalIndexUsedPagesOffset);
        ix.rootPage = r.u32(pos + f::kPhysicalIndexRootOffset);
        ix.flags = r.u8(pos + f::kPhysicalIndexFlagsOffset);
        t.physicalIndexes.push_back(ix);
    }
    for (std::uint32_t i = 0; i < logicalCount; ++i, pos += f::kLogicalIndexEntrySize) {
        r.require(pos, f::kLogicalIndexEntrySize, "logical index descriptor");
        LogicalIndex li;
        li.number = r.u32(pos + f::kLogicalIndexNumberOffset);
        li.physical = r.u32(pos + f::kLogicalIndexPhysicalOffset);
        li.relatedTableType = r.u8(pos + f::kLogicalIndexRelTableTypeOffset);
        li.relatedIndex = static_cast<std::int32_t>(r.u32(pos + f::kLogicalIndexRelIndexOffset));
        li.relatedTablePage = r.u32(pos + f::kLogicalIndexRelTableOffset);
        li.cascadeUpdates = r.u8(pos + f::kLogicalIndexCascadeUpdatesOffset) & f::kCascadeFlag;
        li.cascadeDeletes = r.u8(pos + f::kLogicalIndexCascadeDeletesOffset) & f::kCascadeFlag;
        li.type = r.u8(pos + f::kLogicalIndexTypeOffset);
        // A logical index must name a physical index already read. Otherwise a later lookup by
        // li.physical would run past physicalIndexes.
        if (li.physical >= t.physicalIndexes.size())
            throw Error(ErrorCategory::Corruption, r.place() + ": logical index " + std::to_string(i) +
                                                       " refers to physical index " + std::to_string(li.physical) +
                                                       " of " + std::to_string(t.physicalIndexes.size()) + ".");
        t.logicalIndexes.push_back(li);
    }
    // The logical index names come last, in descriptor order.
    for (auto& li : t.logicalIndexes) li.name = readName(r, pos);

    // The numbers were checked to be distinct, so this gives the columns in row-layout order.
    std::stable_sort(t.columns.begin(), t.columns.end(),
                     [](const ColumnDefinition& a, const ColumnDefinition& b) { return a.number < b.number; });
    return t;
}

}  // namespace jet::detail
