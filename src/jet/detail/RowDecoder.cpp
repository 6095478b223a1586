/*
 * Decodes one stored row of a table at a time. load() takes the row's bytes and locates its parts,
 * and every other call reads columns of that row, so load() must come first and the span must stay
 * valid while the row is used. The column count sits at the row's start and the null mask at its
 * end. Tables with variable columns also have a variable count and an offset table just before the
 * mask. bytes() maps a column to its slice, and text(), longValue(), cellImage() and appendCell()
 * build on it, reusing scratch buffers between calls.
 */
#include "jet/detail/RowDecoder.h"

#include "jet/Error.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/Format.h"
#include "jet/detail/LikePattern.h"
#include "jet/detail/StoredText.h"
#include "jet/detail/DataPage.h"

#include <algorithm>

namespace jet::detail {

namespace f = format;

RowDecoder::RowDecoder(Pager& pager, const TableDefinition& table) : pager_(pager), table_(table) {}

// Prefix of every corruption message, naming the file, the row's slot and page and the table, as
// set by the last load().
std::string RowDecoder::place() const {
    return "The database file '" + pager_.fileName() + "' is damaged: row " + std::to_string(slot_) +
           " of page " + std::to_string(page_) + " (table '" + table_.name + "')";
}

// The width that cellImage() pads or cuts a fixed-size number to; 0 for every other type, which
// keeps its stored length.
std::size_t RowDecoder::valueWidth(const ColumnDefinition& c) {
    switch (c.column.type) {
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Single:
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime:
        case ColumnType::Guid:
        case ColumnType::Numeric: return c.fixedSize();
        default: return 0;
    }
}

void RowDecoder::load(std::span<const std::uint8_t> row, std::uint32_t page, std::uint16_t slot) {
    row_ = row;
    page_ = page;
    slot_ = slot;
    if (row.size() < f::kRowColumnCountSize) throw Error(ErrorCategory::Corruption, place() + " is too short.");
    columnCount_ = loadU16(row.data());
    // One mask bit per counted column, rounded up to whole bytes: 10 columns take 2 bytes, and
    // column number 9 is bit 1 of the second byte.
    std::size_t maskLen = (std::size_t(columnCount_) + 7) / 8;
    if (maskLen + f::kRowColumnCountSize > row.size())
        throw Error(ErrorCategory::Corruption, place() + ": its null mask does not fit.");
    nullMaskStart_ = row.size() - maskLen;
    varCount_ = 0;
    // Without variable columns, the fixed data runs up to the null mask.
    eod_ = nullMaskStart_;
    fixedEnd_ = nullMaskStart_;
    if (table_.varColumnCount > 0) {
        if (nullMaskStart_ < f::kRowColumnCountSize + f::kRowVarEntrySize)
            throw Error(ErrorCategory::Corruption, place() + ": its variable column count does not fit.");
        varTableEnd_ = nullMaskStart_ - f::kRowVarEntrySize;
        varCount_ = loadU16(row.data() + varTableEnd_);
        // The table holds one offset per variable column and, past them toward the row's start,
        // one more entry giving the end of the data. With 2 variable columns, need covers 3
        // entries.
        std::size_t need = (std::size_t(varCount_) + 1) * f::kRowVarEntrySize;
        if (need + f::kRowColumnCountSize > varTableEnd_)
            throw Error(ErrorCategory::Corruption, place() + ": its variable column table does not fit.");
        eod_ = loadU16(row.data() + varTableEnd_ - need);
        std::size_t eodLimit = varTableEnd_ - need;
        if (eod_ > eodLimit) throw Error(ErrorCategory::Corruption, place() + ": its data end lies past its tables.");
        fixedEnd_ = eod_;
        // Fixed data ends where the first variable column begins, or at the data end when that is
        // earlier or the row has no variable column.
        if (varCount_ > 0)
            fixedEnd_ = std::min<std::size_t>(eod_, loadU16(row.data() + varTableEnd_ - f::kRowVarEntrySize));
    }
}

bool RowDecoder::isNull(std::size_t column) const {
    const ColumnDefinition& c = table_.columns[column];
    // A column the row does not count reads as null, except a Boolean, which then reads as false.
    if (c.number >= columnCount_) return c.column.type != ColumnType::Boolean;
    bool present = row_[nullMaskStart_ + c.number / 8] & (1u << (c.number % 8));
    // A Boolean is never null, because its mask bit is the value itself.
    if (c.column.type == ColumnType::Boolean) return false;  // the bit is its value
    if (!present) return true;
    std::span<const std::uint8_t> b;
    // A column with its bit set can still be null when it is a variable column past the row's
    // variable count.
    return !bytes(column, b);
}

bool RowDecoder::bytes(std::size_t column, std::span<const std::uint8_t>& out) const {
    const ColumnDefinition& c = table_.columns[column];
    if (c.number >= columnCount_) return false;
    if (!(row_[nullMaskStart_ + c.number / 8] & (1u << (c.number % 8)))) return false;
    if (c.fixed) {
        std::size_t start = f::kRowColumnCountSize + std::size_t(c.fixedOffset);
        std::size_t size = c.fixedBytes;
        // A column added after the row was written has a number past the
        // row's count (above); one the row counts must lie in its fixed part.
        if (start + size > fixedEnd_) [[unlikely]]
            outsideRow(c, start, start + size);
        out = row_.subspan(start, size);
        return true;
    }
    // A variable column past the row's variable count is null, like one added after the row was
    // written.
    if (c.varIndex >= varCount_) return false;
    std::size_t start =
        loadU16(row_.data() + varTableEnd_ - f::kRowVarEntrySize * (std::size_t(c.varIndex) + 1));
    // Each variable column ends where the next one begins, and the last ends at the data end: with
    // 2 variable columns, index 1 ends at eod_.
    std::size_t end = c.varIndex + 1 < varCount_
                          ? loadU16(row_.data() + varTableEnd_ - f::kRowVarEntrySize * (std::size_t(c.varIndex) + 2))
                          : eod_;
    if (start > end || end > eod_ || start < f::kRowColumnCountSize) [[unlikely]]
        outsideRow(c, start, end);
    out = row_.subspan(start, end - start);
    return true;
}

void RowDecoder::outsideRow(const ColumnDefinition& c, std::size_t start, std::size_t end) const {
    throw Error(ErrorCategory::Corruption, place() + ": column '" + c.column.name + "' spans bytes " +
                                               std::to_string(start) + ".." + std::to_string(end) +
                                               " outside the row.");
}

void RowDecoder::longValue(std::span<const std::uint8_t> header, std::vector<std::uint8_t>& out) {
    out.clear();
    if (header.size() < f::kLongValueHeaderSize)
        throw Error(ErrorCategory::Corruption, place() + ": a long value header is cut short.");
    // The header's size was checked above.
    std::uint32_t length = loadU24(header.data() + f::kLongValueLengthOffset);
    std::uint8_t kind = header[f::kLongValueKindOffset];
    std::uint32_t pointer = loadU32(header.data() + f::kLongValuePointerOffset);
    // Inline: the value's bytes follow the header in the row itself.
    if (kind & f::kLongValueInline) {
        if (length > header.size() - f::kLongValueHeaderSize)
            throw Error(ErrorCategory::Corruption, place() + ": an inline long value is longer than its row.");
        out.assign(header.begin() + f::kLongValueHeaderSize, header.begin() + f::kLongValueHeaderSize + length);
        return;
    }
    // A length larger than the whole file is refused before any memory is reserved for it.
    if (length > std::uint64_t(pager_.pageCount()) * f::kPageSize)
        throw Error(ErrorCategory::Corruption, place() + ": a long value claims more bytes than the file holds.");
    PagePtr holder;
    if (kind & f::kLongValueSinglePage) {
        // `holder` keeps the page alive while `data` points into it.
        auto data = rowByPointer(pager_, pointer, holder, "long value");
        if (data.size() < length)
            throw Error(ErrorCategory::Corruption, place() + ": a long value is shorter than its length.");
        out.assign(data.begin(), data.begin() + length);
        return;
    }
    // A chain: each piece starts with the pointer to the next. Every page can
    // hold a piece only once per value, so more pieces than pages is a loop.
    out.reserve(length);
    std::size_t pieces = 0;
    while (out.size() < length) {
        if (pointer == 0 || ++pieces > pager_.pageCount())
            throw Error(ErrorCategory::Corruption, place() + ": a long value chain ends early or loops.");
        auto data = rowByPointer(pager_, pointer, holder, "long value");
        if (data.size() < f::kLongValueNextPointerSize)
            throw Error(ErrorCategory::Corruption, place() + ": a long value piece is too short.");
        pointer = loadU32(data.data());
        const std::size_t piece = f::kLongValueNextPointerSize;
        // The last piece may hold more than is still needed, so only the remaining length is
        // taken.
        std::size_t take = std::min<std::size_t>(data.size() - piece, length - out.size());
        out.insert(out.end(), data.begin() + piece, data.begin() + std::ptrdiff_t(piece + take));
    }
}

bool RowDecoder::text(std::size_t column, std::u16string& out) {
    // Returns false, with out empty, for null and for types that are not text.
    out.clear();
    const ColumnDefinition& c = table_.columns[column];
    std::span<const std::uint8_t> b;
    if (!bytes(column, b)) return false;
    if (c.column.type == ColumnType::Text) {
        decodeText(b, out);
        return true;
    }
    if (c.column.type == ColumnType::Memo) {
        longValue(b, scratch_);
        decodeText(scratch_, out);
        return true;
    }
    return false;
}

// The prefix must be folded already; only the row's characters are folded here. A Memo is decoded
// whole, but a Text is decoded only up to the first mismatch, so most non-matches are settled
// after a character or two. An empty prefix matches any non-null text.
bool RowDecoder::textBeginsWith(std::size_t column, std::u16string_view foldedPrefix) {
    auto same = [](char16_t want, char16_t ch) { return LikePattern::fold(ch) == want; };
    const ColumnDefinition& c = table_.columns[column];
    if (c.column.type == ColumnType::Memo) {
        if (!text(column, textScratch_) || textScratch_.size() < foldedPrefix.size()) return false;
        return std::equal(foldedPrefix.begin(), foldedPrefix.end(), textScratch_.begin(), same);
    }
    std::span<const std::uint8_t> b;
    if (c.column.type != ColumnType::Text || !bytes(column, b)) return false;
    StoredText stored(b);
    char16_t ch;
    for (char16_t want : foldedPrefix)
        if (!stored.next(ch) || !same(want, ch)) return false;
    return true;
}

void RowDecoder::appendCell(std::size_t column, StoredRows& rows) {
    const ColumnDefinition& c = table_.columns[column];
    if (c.column.type == ColumnType::Boolean) {
        // A Boolean is set from its mask bit, which is false for a column added after the row was
        // written. A null of any other type leaves the cell unset.
        rows.setBoolean(column, c.number < columnCount_ && (row_[nullMaskStart_ + c.number / 8] & (1u << (c.number % 8))));
        return;
    }
    std::span<const std::uint8_t> b;
    if (!bytes(column, b)) return;  // null
    switch (c.column.type) {
        case ColumnType::Text: rows.setStoredText(column, b); break;
        case ColumnType::Memo:
            // Memo and Ole cells hold the long value's own bytes, not the header stored in the
            // row.
            longValue(b, scratch_);
            rows.setStoredText(column, scratch_);
            break;
        case ColumnType::Ole:
            longValue(b, scratch_);
            rows.setBytes(column, scratch_);
            break;
        default: rows.setBytes(column, b); break;
    }
}

bool RowDecoder::cellImage(std::size_t column, std::vector<std::uint8_t>& out) {
    out.clear();
    const ColumnDefinition& c = table_.columns[column];
    if (c.column.type == ColumnType::Boolean) {
        // A Boolean image is one byte, 0 or 1, and is never null.
        out.push_back(c.number < columnCount_ && (row_[nullMaskStart_ + c.number / 8] & (1u << (c.number % 8))));
        return true;
    }
    std::span<const std::uint8_t> b;
    if (!bytes(column, b)) return false;
    switch (c.column.type) {
        case ColumnType::Text:
        case ColumnType::Memo:
            if (c.column.type == ColumnType::Memo) {
                longValue(b, scratch_);
                b = scratch_;
            }
            // Text is imaged as its decoded characters, two bytes each, so "AB" gives 4 bytes.
            decodeText(b, textScratch_);
            out.reserve(2 * textScratch_.size());
            for (ByteWriter w(out); char16_t ch : textScratch_) w.u16(ch);
            break;
        case ColumnType::Ole:
            longValue(b, scratch_);
            out.assign(scratch_.begin(), scratch_.end());
            break;
        default:
            out.assign(b.begin(), b.end());
            // A number stored in fewer or more bytes than its type reads as
            // its type's width, as the result keeps it.
            if (std::size_t width = valueWidth(c)) out.resize(width, 0);
            break;
    }
    return true;
}

}  // namespace jet::detail
