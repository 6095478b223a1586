// A usage map: the set of pages a table (or index) owns, stored either as a
// bitmap inside a row or as a list of bitmap pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jet/detail/Journal.h"
#include "jet/detail/Pager.h"

namespace jet::detail {

// Where the database's global usage map (page 1, row 0) keeps one page's
// bit; a set bit says the page is free for reuse.
struct UsageMapBit {
    std::uint32_t page = 0;  // the page holding the bit
    std::size_t byte = 0;    // the bit's byte in that page
    std::uint8_t mask = 0;
};

// Locates page `number`'s bit in the global usage map, reading pages staged
// in `staged` (may be null) before the file's. Empty optional when the map
// does not cover the page (it then stays unused until a compaction);
// Error(Corruption) naming the file when the map itself is damaged.
std::optional<UsageMapBit> globalUsageMapBit(Pager& pager, const PageChanges* staged, std::uint32_t number);
// Whether the global usage map calls page `number` free (false when it does
// not cover the page). Error(Corruption) as above.
bool globalUsageMapCallsFree(Pager& pager, const PageChanges* staged, std::uint32_t number);

// Pages marked in the map that `pointer` names, ascending. Error(Corruption)
// when the map marks a page beyond the end of the file.
std::vector<std::uint32_t> usageMapPages(Pager& pager, std::uint32_t pointer);

}  // namespace jet::detail
