// The rows of an index in key order, all of them or those whose keys begin
// with given bytes, found by descending the B-tree.
//
// The walk follows node entries and tails, not the leaves' sibling links:
// writers have been seen to leave a link at 0 where a neighbour exists, and
// the tree is what a seek must trust anyway. A node entry carries the last
// key under its child, so a range touches the children from the first whose
// last key reaches the range to the first whose last key lies past it. The
// children of a node are read as one batch, announced together, and the
// next node's children are announced before the current ones are worked
// on, so a cold file is fetched in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "jet/ResultSet.h"
#include "jet/detail/Pager.h"

namespace jet::detail {

class IndexRange {
public:
    // `place` names the index in errors ("index 'X' of table 'Y'").
    IndexRange(Pager& pager, std::string place);

    // Calls `visit` with the row pointer of every leaf entry under `root`
    // whose key begins with `prefix` (every entry when `prefix` is empty), in
    // key order. Error(Corruption) for a page that is no index page, a page
    // beyond the file, or a tree that loops or is deeper than any real one.
    void rows(std::uint32_t root, std::span<const std::uint8_t> prefix,
              const std::function<void(RowLocation)>& visit);

private:
    // Walks the page `number` (already read as `page`) at `depth`; false once
    // a key past the range was seen.
    bool walk(std::uint32_t number, const PagePtr& page, int depth);
    // The in-range children of node `number`, in key order.
    void children(std::uint32_t number, const PagePtr& page, std::vector<std::uint32_t>& out);
    // -1: `key` sorts before every key with the prefix; 0: begins with it;
    // 1: sorts after them all.
    int where(std::span<const std::uint8_t> key) const;

    Pager& pager_;
    std::string place_;
    std::span<const std::uint8_t> prefix_;
    const std::function<void(RowLocation)>* visit_ = nullptr;
    std::size_t visited_ = 0;
    bool cold_ = false;  // a read had to wait for the disk
    std::vector<std::pair<std::uint32_t, std::uint8_t>> pointers_;
};

}  // namespace jet::detail
