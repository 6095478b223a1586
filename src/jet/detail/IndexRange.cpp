/*
 * Descends an index B-tree from its root for IndexRange::rows, keeping the prefix, the visitor and
 * a page count in members for the length of one call. children picks the node entries whose
 * subtrees can hold keys with the prefix, using where to place each entry's last key against it;
 * walk recurses into them in order and, on leaves, hands matching row pointers to the visitor. A
 * false return from a leaf past the range stops every ancestor's loop, so no later sibling is
 * read.
 */
#include "jet/detail/IndexRange.h"

#include <algorithm>
#include <cstring>

#include "jet/Error.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexPage.h"

namespace jet::detail {

namespace {

// Deep enough for any real tree, small enough to stop a page cycle.
constexpr int kMaxDepth = 32;

}  // namespace

IndexRange::IndexRange(Pager& pager, std::string place) : pager_(pager), place_(std::move(place)) {}

int IndexRange::where(std::span<const std::uint8_t> key) const {
    std::size_t n = std::min(key.size(), prefix_.size());
    // With prefix 41 42: key 41 41 gives -1, 41 42 07 gives 0, 41 43 gives 1, and 41 alone gives
    // -1, a shorter key sorting first. An empty prefix puts every key at 0.
    int c = n ? std::memcmp(key.data(), prefix_.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return key.size() >= prefix_.size() ? 0 : -1;
}

void IndexRange::rows(std::uint32_t root, std::span<const std::uint8_t> prefix,
                      const std::function<void(RowLocation)>& visit) {
    prefix_ = prefix;
    visit_ = &visit;
    visited_ = 0;
    cold_ = false;
    walk(root, pager_.page(root, "index root page"), 0);
}

void IndexRange::children(std::uint32_t number, const PagePtr& page, std::vector<std::uint32_t>& out) {
    ByteReader r = pager_.reader(page, number);
    IndexPage ip(r);
    bool past = false;
    bool reachesTail = true;
    ip.forEach([&](std::span<const std::uint8_t> key, std::uint32_t, std::uint8_t, std::uint32_t child) {
        if (past) return;
        // The entry's key is the last under its child.
        int w = prefix_.empty() ? 0 : where(key);
        if (w < 0) return;
        out.push_back(child);
        // The first child whose last key lies past the range is still taken, since its first keys
        // may begin with the prefix; nothing after it, the tail included, can.
        if (w > 0) {
            past = true;
            reachesTail = false;
        }
    });
    if (reachesTail && ip.tailPage()) out.push_back(ip.tailPage());
}

bool IndexRange::walk(std::uint32_t number, const PagePtr& page, int depth) {
    // visited_ counts pages for the whole call, so a walk reading more pages than the file holds
    // must be going round a cycle.
    if (depth > kMaxDepth || ++visited_ > pager_.pageCount())
        throw Error(ErrorCategory::Corruption, "The database file '" + pager_.fileName() + "' is damaged: " +
                                                   place_ + " loops or is deeper than " +
                                                   std::to_string(kMaxDepth) + " levels (at page " +
                                                   std::to_string(number) + ").");
    ByteReader r = pager_.reader(page, number);
    IndexPage ip(r);
    if (ip.leaf()) {
        if (prefix_.empty()) {
            pointers_.clear();
            ip.forEachRowPointer(pointers_);
            for (auto [p, row] : pointers_) (*visit_)(RowLocation{p, row});
            return true;
        }
        bool more = true;
        ip.forEach([&](std::span<const std::uint8_t> key, std::uint32_t p, std::uint8_t row, std::uint32_t) {
            if (!more) return;
            int w = where(key);
            if (w == 0) (*visit_)(RowLocation{p, row});
            if (w > 0) more = false;
        });
        return more;
    }
    std::vector<std::uint32_t> kids;
    children(number, page, kids);
    std::vector<PagePtr> held = pager_.pages(kids, "index page", [this] { cold_ = true; });
    std::vector<std::uint32_t> nextKids;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        // On a file the system does not hold, the next child's own children
        // are on their way while this child's subtree is worked on.
        if (cold_ && i + 1 < kids.size() &&
            (*held[i + 1])[format::kPageTypeOffset] == static_cast<std::uint8_t>(format::PageType::IndexNode)) {
            nextKids.clear();
            children(kids[i + 1], held[i + 1], nextKids);
            pager_.willNeed(nextKids);
        }
        if (!walk(kids[i], held[i], depth + 1)) return false;
    }
    return true;
}

}  // namespace jet::detail
