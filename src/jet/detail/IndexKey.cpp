/*
 * Builds the byte string an index holds for one row, laid out so that comparing two strings byte
 * by byte gives the index's order. ofRow goes through the index's columns in order, looks each one
 * up in the table, asks the RowDecoder for its cell image and hands it to appendColumn.
 * appendColumn writes a flag byte and then the value, using the helpers for integers, floating
 * values and binary pieces. Any column kind or image it cannot encode makes the whole key fail
 * with false.
 */
#include "jet/detail/IndexKey.h"

#include <algorithm>
#include <string>

#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/RowDecoder.h"

namespace jet::detail {

namespace f = format;

namespace {

// Flips every bit of out[from..] for a descending column.
void flipFrom(std::vector<std::uint8_t>& out, std::size_t from) {
    for (std::size_t i = from; i < out.size(); ++i) out[i] = std::uint8_t(~out[i]);
}

// A little-endian integer of `width` bytes as big-endian, `flipSign`: with
// its sign bit flipped so that negative numbers sort first.
void appendInteger(const std::vector<std::uint8_t>& image, std::size_t width, bool flipSign,
                   std::vector<std::uint8_t>& out) {
    std::size_t at = out.size();
    // Reversing the little-endian bytes puts the most significant byte first. For example, Long 1
    // (01 00 00 00) becomes 00 00 00 01 and then 80 00 00 01 once the sign is flipped, while -1
    // becomes 7F FF FF FF and so sorts below it.
    for (std::size_t i = width; i-- > 0;) out.push_back(image[i]);
    if (flipSign) out[at] ^= f::kKeySignBit;
}

// A little-endian IEEE value of `width` bytes in an order where comparing
// bytes compares numbers: positive ones above negative ones, larger
// magnitudes of negative ones first.
void appendFloating(const std::vector<std::uint8_t>& image, std::size_t width,
                    std::vector<std::uint8_t>& out) {
    std::size_t at = out.size();
    // The sign is taken from the last image byte, the most significant one, before the bytes are
    // reversed.
    bool negative = image[width - 1] & f::kKeySignBit;
    for (std::size_t i = width; i-- > 0;) out.push_back(image[i]);
    // For a negative value every bit is flipped, so larger magnitudes sort lower. For a positive
    // value only the sign bit is set, which lifts it above every negative value.
    if (negative)
        flipFrom(out, at);
    else
        out[at] ^= f::kKeySignBit;
}

void appendBinary(std::span<const std::uint8_t> bytes, bool ascending,
                  std::vector<std::uint8_t>& out) {
    // Each piece is padded with zeros to full size and followed by one marker byte: the piece's
    // length for the last piece, kKeyBinaryMorePieces for the others. An empty value adds no piece
    // at all.
    for (std::size_t at = 0; at < bytes.size(); at += f::kKeyBinaryPieceSize) {
        std::size_t piece = std::min(f::kKeyBinaryPieceSize, bytes.size() - at);
        std::size_t start = out.size();
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at),
                   bytes.begin() + std::ptrdiff_t(at + piece));
        out.resize(start + f::kKeyBinaryPieceSize, 0);
        bool last = at + piece == bytes.size();
        // In descending order each piece's bytes are flipped, but the more-pieces marker is not;
        // only the last piece's length byte is flipped, at the line below.
        if (!ascending) flipFrom(out, start);
        out.push_back(last ? std::uint8_t(piece) : f::kKeyBinaryMorePieces);
        if (!ascending && last) out.back() = std::uint8_t(~out.back());
    }
}

}  // namespace

bool IndexKey::encodes(const ColumnDefinition& column) {
    switch (column.column.type) {
        case ColumnType::Text:
        case ColumnType::Memo:
            // Types missing from this switch, Boolean included, make appendColumn return false for
            // any non-null value.
            return GeneralSortOrder::isGeneral(column.sortOrder, column.sortVersion);
        case ColumnType::Byte:
        case ColumnType::Long:
        case ColumnType::DateTime:
        case ColumnType::Binary:
            return true;
        default:
            return false;
    }
}

bool IndexKey::appendColumn(const ColumnDefinition& column, bool ascending,
                            const std::vector<std::uint8_t>* image,
                            std::vector<std::uint8_t>& out) {
    const ColumnType type = column.column.type;
    // A null is its flag alone, whatever the kind; Yes/No has no null.
    if (!image && type != ColumnType::Boolean) {
        out.push_back(ascending ? f::kKeyAscendingNull : f::kKeyDescendingNull);
        return true;
    }
    if (!encodes(column)) return false;
    // Fixed-size kinds must match the column's fixed size exactly, so the reads below stay within
    // the image.
    if (image && type != ColumnType::Text && type != ColumnType::Memo &&
        type != ColumnType::Binary && image->size() != column.fixedSize())
        return false;
    const std::size_t start = out.size();
    if (type == ColumnType::Text || type == ColumnType::Memo) {
        // The text image is read as two-byte code units; an odd trailing byte is dropped.
        std::u16string text(image->size() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(loadU16(image->data() + 2 * i));
        if (!GeneralSortOrder::appendKey(text, out)) return false;
        if (!ascending) {
            // The text's bytes after the flag, its closing 00 included, are
            // flipped, and a 00 closes the flipped text.
            out[start] = f::kKeyDescendingValue;
            flipFrom(out, start + 1);
            out.push_back(f::kTextKeyEnd);
        }
        return true;
    }
    out.push_back(ascending ? f::kKeyAscendingValue : f::kKeyDescendingValue);
    switch (type) {
        case ColumnType::Byte:
            out.push_back((*image)[0]);
            break;
        case ColumnType::Long:
            appendInteger(*image, 4, true, out);
            break;
        case ColumnType::DateTime:
            appendFloating(*image, 8, out);
            break;
        // Only Binary reaches this point after encodes(). It returns early because appendBinary
        // has already applied the descending flips.
        default:
            appendBinary(*image, ascending, out);
            return true;
    }
    // Descending flips the value bytes but leaves the flag byte as written.
    if (!ascending) flipFrom(out, start + 1);
    return true;
}

bool IndexKey::ofRow(const TableDefinition& table, const PhysicalIndex& index, RowDecoder& row,
                     std::vector<std::uint8_t>& out) {
    // On a false return, `out` may hold part of a key.
    out.clear();
    std::vector<std::uint8_t> image;
    for (const IndexColumn& ic : index.columns) {
        auto at =
            std::find_if(table.columns.begin(), table.columns.end(),
                         [&](const ColumnDefinition& c) { return c.number == ic.columnNumber; });
        // An index column that names no table column cannot be encoded.
        if (at == table.columns.end()) return false;
        // A false return from cellImage is treated as a null, which is encoded as its flag alone.
        bool present = row.cellImage(std::size_t(at - table.columns.begin()), image);
        if (!appendColumn(*at, ic.ascending, present ? &image : nullptr, out)) return false;
    }
    return true;
}

}  // namespace jet::detail
