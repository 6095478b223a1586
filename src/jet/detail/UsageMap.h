// A usage map: the set of pages a table (or index) owns, or the database's
// free pages, stored either as a bitmap inside a row or as a list of bitmap
// pages. Reading and writing both go through here, so that only this file
// knows the two layouts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/detail/Journal.h"
#include "jet/detail/Pager.h"

namespace jet::detail {

// Whether the global usage map (page 1, row 0) calls page `number` free,
// reading pages staged in `staged` (may be null) before the file's; false
// when the map does not cover the page. Error(Corruption) naming the file
// when the map itself is damaged.
bool globalUsageMapCallsFree(Pager& pager, const PageChanges* staged, std::uint32_t number);

// Marks page `number` free in the global usage map, so that Access can reuse
// it: the changed map page is staged in `changes`, after whatever it staged
// before. False, and nothing staged, when the map does not cover the page
// (it then stays unused until a compaction). Error(Corruption) as above.
bool markFreeInGlobalUsageMap(Pager& pager, PageChanges& changes, std::uint32_t number);

// Pages marked in the map that `pointer` names, ascending. Error(Corruption)
// when the map marks a page beyond the end of the file.
std::vector<std::uint32_t> usageMapPages(Pager& pager, std::uint32_t pointer);

}  // namespace jet::detail
