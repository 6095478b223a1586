// The rows an index leaf page of a file names, in its order: what a test
// deletes to empty that page and take it out of its tree.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/ResultSet.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexEditor.h"

namespace jettest {

// Page `leaf` of the file `bytes`, which must be an index leaf.
inline std::vector<jet::RowLocation> leafRows(const std::vector<std::uint8_t>& bytes, std::uint32_t leaf) {
    constexpr std::size_t kPage = jet::detail::format::kPageSize;
    const std::vector<std::uint8_t> page(bytes.begin() + std::ptrdiff_t(leaf * kPage),
                                         bytes.begin() + std::ptrdiff_t((leaf + 1) * kPage));
    const auto decoded = jet::detail::EditableIndexPage::decode(leaf, page, "test");
    std::vector<jet::RowLocation> rows;
    if (!decoded.leaf) return rows;
    for (const auto& entry : decoded.entries) {
        // The row pointer ends every leaf entry: page (3 bytes, big-endian), row.
        const std::uint8_t* p = entry.bytes.data() + entry.bytes.size() - 4;
        rows.push_back({jet::detail::loadU24be(p), p[3]});
    }
    return rows;
}

}  // namespace jettest
