// The row slot table of a data page: where each row lies and whether it is
// deleted or moved elsewhere; and the rows row pointers name, moved rows
// followed to where they live.
#pragma once

#include <cstdint>
#include <span>

#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"
#include "jet/detail/Pager.h"

namespace jet::detail {

struct RowSlot {
    std::uint16_t start = 0;  // first byte of the row in the page
    std::uint16_t end = 0;    // one past its last byte
    bool deleted = false;
    bool overflow = false;  // the row holds only a pointer to where it moved
};

class DataPage {
public:
    // `page` must stay alive while the DataPage is used. Throws Error(Corruption)
    // when the slot table does not fit the page.
    explicit DataPage(const ByteReader& page);

    std::uint16_t rowCount() const { return rowCount_; }
    // Slot `row`; Error(Corruption) when out of range or its bounds are impossible.
    // Inline: the scan calls it for every row of the table.
    RowSlot slot(std::uint16_t row) const {
        if (row >= rowCount_) [[unlikely]]
            noSuchRow(row);
        auto bytes = page_.bytes();  // the constructor checked the slot table
        std::uint16_t raw = loadU16(bytes.data() + slotOffset(row));
        RowSlot s;
        s.start = raw & format::kRowOffsetMask;
        s.deleted = raw & format::kRowDeletedFlag;
        s.overflow = raw & format::kRowOverflowFlag;
        s.end = row == 0 ? static_cast<std::uint16_t>(bytes.size())
                         : static_cast<std::uint16_t>(loadU16(bytes.data() + slotOffset(row - 1)) &
                                                      format::kRowOffsetMask);
        std::size_t tableEnd = format::kDataRowTableOffset + std::size_t(rowCount_) * 2;
        if (!s.deleted && (s.start < tableEnd || s.end > bytes.size() || s.start > s.end))
            [[unlikely]]
            outsideRowArea(row, s);
        return s;
    }
    // Offset of slot `row`'s 2-byte entry in the page, for writers.
    static std::size_t slotOffset(std::uint16_t row) {
        return format::kDataRowTableOffset + std::size_t(row) * 2;
    }

private:
    [[noreturn, gnu::cold]] void noSuchRow(std::uint16_t row) const;
    [[noreturn, gnu::cold]] void outsideRowArea(std::uint16_t row, const RowSlot& s) const;

    const ByteReader& page_;
    std::uint16_t rowCount_ = 0;
};

// The bytes of the row a 4-byte row pointer (row in the low byte, page
// above) names, checked against its data page, which `holder` keeps alive.
// Error(Corruption) naming `what` when the page is no data page or lies
// beyond the file, or the row lies outside it.
std::span<const std::uint8_t> rowByPointer(Pager& pager, std::uint32_t pointer, PagePtr& holder, const char* what);

// The bytes of a moved row: slot `s`, number `slot` of the data page `page`
// reads, holds only a pointer to where the row lives now, which may have
// moved again. `holder` keeps the bytes alive. Error(Corruption) naming the
// slot when a pointer is cut short, loops or leads outside a data page.
// Cold: few rows move, and the scan's loop should not make room for it.
[[gnu::cold]] std::span<const std::uint8_t> followMovedRow(Pager& pager, const ByteReader& page, RowSlot s,
                                                           std::uint16_t slot, PagePtr& holder);

}  // namespace jet::detail
