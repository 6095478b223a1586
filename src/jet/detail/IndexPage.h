// One page of an index B-tree: its sibling links and its entries, with the
// shared prefix of each entry restored.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"

namespace jet::detail {

struct IndexEntry {
    std::vector<std::uint8_t> key;  // the encoded key columns
    std::uint32_t page = 0;         // row the entry points at
    std::uint8_t row = 0;
    std::uint32_t child = 0;        // node pages: the child page; 0 on leaves
    std::size_t end = 0;            // offset of the entry's end within the entry area
};

class IndexPage {
public:
    // Decodes `page` (an index node or leaf page). Throws Error(Corruption).
    explicit IndexPage(const ByteReader& page);

    bool leaf() const { return leaf_; }
    std::uint32_t previousPage() const { return prev_; }
    std::uint32_t nextPage() const { return next_; }
    std::uint32_t tailPage() const { return tail_; }
    std::uint16_t prefixLength() const { return prefixLength_; }

    // Calls `visit` for each entry in page order; the key span is valid
    // only during the call.
    void forEach(const std::function<void(std::span<const std::uint8_t> key, std::uint32_t page,
                                          std::uint8_t row, std::uint32_t child)>& visit) const;
    std::vector<IndexEntry> entries() const;
    // Only the row pointers of a leaf page, in order: they are the last bytes
    // of each entry, so no shared prefix needs restoring. Faster than forEach.
    void forEachRowPointer(std::vector<std::pair<std::uint32_t, std::uint8_t>>& out) const;
    // The number of entries: the ends the entry mask marks.
    std::size_t entryCount() const;

    // The walk every reader of index pages shares: calls `visit(start, end)`
    // for each entry of `page` in page order, its stored bytes lying at
    // [start, end) of the entry area (the shared prefix not included) until
    // `visit` returns false. The entry mask marks where each entry ends; an
    // end at or before the previous one closes no entry. Returns the end of
    // the last entry visited, 0 for none. `page` must hold the whole mask;
    // the ends are not checked against the page. Inline: the search walks
    // every leaf of a range this way.
    template <typename Visit>
    [[gnu::always_inline]] static inline std::size_t walkEntries(std::span<const std::uint8_t> page,
                                                                 Visit&& visit) {
        const std::uint8_t* mask = page.data() + format::kIndexEntryMaskOffset;
        std::size_t start = 0;
        for (std::size_t i = 0; i < format::kIndexEntryMaskSize; ++i) {
            for (unsigned m = mask[i]; m; m &= m - 1) {
                std::size_t end = i * 8 + std::size_t(std::countr_zero(m));
                if (end <= start) continue;
                if (!visit(start, end)) return end;
                start = end;
            }
        }
        return start;
    }

private:
    const ByteReader& page_;
    bool leaf_ = false;
    std::uint32_t prev_ = 0, next_ = 0, tail_ = 0;
    std::uint16_t prefixLength_ = 0;
};

}  // namespace jet::detail
