/*
 * Turns row pointers into the bytes of the rows they name, and follows moved rows through their
 * chain of forwarding pointers to where they live. Both public functions go through pointedRow,
 * which loads the named data page through the Pager, reads its slot with DataPage and checks its
 * bounds; `holder` keeps the last page loaded alive, so the returned span stays valid.
 */
#include "jet/detail/DataPage.h"

namespace jet::detail {

namespace f = format;

namespace {

// A moved row may have moved again; more moves than this is a loop.
constexpr int kMaxMoves = 8;

// The row `pointer` names and its slot; `pageWhat` and `rowWhat` name the
// page and the row in errors.
std::span<const std::uint8_t> pointedRow(Pager& pager, std::uint32_t pointer, PagePtr& holder, const char* pageWhat,
                                         const char* rowWhat, RowSlot& s) {
    std::uint32_t pageNo = pointer >> f::kRowPointerPageShift;
    auto row = static_cast<std::uint16_t>(pointer & f::kRowPointerRowMask);
    holder = pager.page(pageNo, f::PageType::Data, pageWhat);
    ByteReader r = pager.reader(holder, pageNo);
    DataPage dp(r);
    s = dp.slot(row);
    // DataPage::slot checks bounds only for rows not marked deleted, so a pointer that names a
    // deleted slot is still bounded here before the span is cut.
    if (s.start < f::kDataRowTableOffset || s.start > s.end || s.end > r.size())
        throw Error(ErrorCategory::Corruption, r.place() + ": " + rowWhat + " row " + std::to_string(row) +
                                                   " lies outside the page.");
    return std::span<const std::uint8_t>(*holder).subspan(s.start, s.end - s.start);
}

}  // namespace

std::span<const std::uint8_t> rowByPointer(Pager& pager, std::uint32_t pointer, PagePtr& holder, const char* what) {
    RowSlot s;
    return pointedRow(pager, pointer, holder, what, what, s);
}

std::span<const std::uint8_t> followMovedRow(Pager& pager, const ByteReader& page, RowSlot s, std::uint16_t slot,
                                             PagePtr& holder) {
    std::span<const std::uint8_t> row = page.bytes().subspan(s.start, s.end - s.start);
    // Each pass replaces `s` with the slot the pointer names, so the loop ends on the first slot
    // that is not itself moved; with kMaxMoves at 8, the ninth pointer is the last one followed
    // before a still-moved row throws.
    for (int move = 0; s.overflow; ++move) {
        // A moved row shorter than a row pointer cannot hold one, so loadU32 would read past it.
        if (move > kMaxMoves || row.size() < f::kRowPointerSize)
            throw Error(ErrorCategory::Corruption, page.place() + ": row " + std::to_string(slot) +
                                                       " has a broken or looping overflow pointer.");
        row = pointedRow(pager, loadU32(row.data()), holder, "overflow row page", "overflow", s);
    }
    return row;
}

DataPage::DataPage(const ByteReader& page) : page_(page) {
    rowCount_ = page.u16(format::kDataRowCountOffset, "row count");
    // Once the whole slot table is known to fit the page, slot() can read entries without checking
    // each one.
    page.require(format::kDataRowTableOffset, std::size_t(rowCount_) * 2, "row slot table");
}

void DataPage::noSuchRow(std::uint16_t row) const {
    throw Error(ErrorCategory::Corruption, page_.place() + ": row " + std::to_string(row) +
                                               " does not exist (the page has " +
                                               std::to_string(rowCount_) + " rows).");
}

void DataPage::outsideRowArea(std::uint16_t row, const RowSlot& s) const {
    throw Error(ErrorCategory::Corruption, page_.place() + ": row " + std::to_string(row) +
                                               " spans bytes " + std::to_string(s.start) + ".." +
                                               std::to_string(s.end) +
                                               ", outside the page's row area.");
}

}  // namespace jet::detail
