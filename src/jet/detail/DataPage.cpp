#include "jet/detail/DataPage.h"

namespace jet::detail {

DataPage::DataPage(const ByteReader& page) : page_(page) {
    rowCount_ = page.u16(format::kDataRowCountOffset, "row count");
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
