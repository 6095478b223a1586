/*
 * Checks each table of the catalog by comparing two sets of packed row pointers: those its live
 * rows must give each physical index, gathered by one scan, and those the index's leaves hold,
 * gathered by TreeCheck as it walks the tree. TreeCheck records every fault it meets as a line in
 * the shared problem list and carries on, and a table whose definition or rows cannot be read
 * costs one line and is skipped. Order across leaves, sibling links per level and each parent
 * entry's copy of its child's last key are checked in the same depth-first walk.
 */
#include "jet/detail/IntegrityCheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "jet/Error.h"
#include "jet/detail/DatabaseView.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexEditor.h"
#include "jet/detail/IndexPage.h"
#include "jet/detail/RowDecoder.h"
#include "jet/detail/UsageMap.h"

namespace jet::detail {

namespace f = format;

namespace {

// Page in the high bits, row in the low byte, so sorting orders by page then row: page 5 row 3
// packs to 0x503.
std::uint64_t packed(std::uint32_t page, std::uint8_t row) { return std::uint64_t(page) << 8 | row; }

class TreeCheck {
public:
    TreeCheck(DatabaseView& db, std::string place, std::uint32_t tablePage, std::vector<std::string>& problems)
        : db_(db), place_(std::move(place)), tablePage_(tablePage), problems_(problems) {}

    // Walks the tree; fills `rows` with the leaf entries' row pointers.
    void run(std::uint32_t root, std::vector<std::uint64_t>& rows) {
        rows_ = &rows;
        std::vector<std::uint8_t> last;
        walk(root, 0, nullptr, last);
        // Sibling chains: each level's pages, left to right, must link both ways.
        for (auto& [depth, pages] : levels_) {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                auto& p = pages[i];
                std::uint32_t wantPrev = i ? pages[i - 1].number : 0;
                std::uint32_t wantNext = i + 1 < pages.size() ? pages[i + 1].number : 0;
                if (p.prev != wantPrev || p.next != wantNext)
                    problem("page " + std::to_string(p.number) + " links to " + std::to_string(p.prev) + "/" +
                            std::to_string(p.next) + ", expected " + std::to_string(wantPrev) + "/" +
                            std::to_string(wantNext));
            }
        }
    }

private:
    struct Seen {
        std::uint32_t number, prev, next;
    };
    void problem(const std::string& what) { problems_.push_back(place_ + ": " + what); }

    // Checks the page and below; `expectedLast` (from the parent's entry)
    // must equal the key and row pointer of the subtree's last leaf entry.
    // Returns that last entry through `last`.
    void walk(std::uint32_t number, int depth, const std::vector<std::uint8_t>* expectedLast,
              std::vector<std::uint8_t>& last) {
        // A fresh TreeCheck is used per index, so visited_ spans one tree; a depth past 32 is
        // reported with the same message and ends that branch.
        if (depth > 32 || !visited_.insert(number).second) {
            problem("page " + std::to_string(number) + " is reached twice (a cycle or shared page)");
            return;
        }
        EditableIndexPage page;
        std::vector<std::uint8_t> bytes;
        try {
            PagePtr p = db_.pager().page(number, "index page");
            bytes = p->copy();
            // A page that cannot be read or decoded is one problem, and nothing below it is
            // checked.
            page = EditableIndexPage::decode(number, bytes, place_);
        } catch (const Error& e) {
            problem(e.what());
            return;
        }
        levels_[depth].push_back({number, page.prev, page.next});
        ByteReader r(bytes, place_ + ": page " + std::to_string(number));
        std::uint32_t owner = r.u32(f::kIndexOwnerOffset);
        if (owner != tablePage_)
            problem("page " + std::to_string(number) + " belongs to the table at page " + std::to_string(owner));
        // Access may hand out a page its global usage map calls free.
        try {
            if (globalUsageMapCallsFree(db_.pager(), nullptr, number))
                problem("page " + std::to_string(number) + " is in the tree but the global usage map calls it free");
        } catch (const Error& e) {
            problem(e.what());
        }
        // Free space and the stored form: a page rebuilt from its entries must
        // use the same number of bytes and the stored prefix must be shared.
        std::size_t pointers = f::kIndexRowPointerSize + (page.leaf ? 0 : f::kIndexChildPointerSize);
        // The walk with an always-true visitor only returns the end of the last entry in the entry
        // area, 0 for an empty page: entries ending at 100 leave the page size less the entry
        // area's offset less 100 free.
        std::size_t lastEnd = IndexPage::walkEntries(bytes, [](std::size_t, std::size_t) { return true; });
        std::size_t free = r.u16(f::kDataFreeSpaceOffset);
        if (free != f::kPageSize - f::kIndexEntriesOffset - lastEnd)
            problem("page " + std::to_string(number) + " records " + std::to_string(free) +
                    " free bytes, its entries leave " + std::to_string(f::kPageSize - f::kIndexEntriesOffset - lastEnd));
        std::size_t prefix = r.u16(f::kIndexPrefixLengthOffset);
        for (std::size_t i = 1; i < page.entries.size(); ++i)
            if (page.entries[i].bytes.size() < prefix)
                problem("page " + std::to_string(number) + " entry " + std::to_string(i) + " is shorter than the prefix");
        // Order: keys ascending, equal keys by row pointer.
        for (std::size_t i = 1; i < page.entries.size(); ++i) {
            const auto& a = page.entries[i - 1].bytes;
            const auto& b = page.entries[i].bytes;
            // Only the child pointer is cut off, so the comparison includes the row pointer: equal
            // keys fall back to its order, and the strict test also flags two identical entries.
            const auto child = std::ptrdiff_t(pointers - f::kIndexRowPointerSize);
            std::vector<std::uint8_t> ka(a.begin(), a.end() - child);
            std::vector<std::uint8_t> kb(b.begin(), b.end() - child);
            if (!(ka < kb))
                problem("page " + std::to_string(number) + " entries " + std::to_string(i - 1) + " and " +
                        std::to_string(i) + " are out of order");
        }
        if (page.leaf) {
            // Across pages too: a child in the wrong place breaks the order.
            if (!page.entries.empty()) {
                // Leaves are reached in key order, so previousLeafLast_ carries the last entry of
                // the previous leaf, whatever its parent.
                if (!previousLeafLast_.empty() && !(previousLeafLast_ < page.entries.front().bytes))
                    problem("leaf page " + std::to_string(number) +
                            " begins at or before the end of the leaf before it");
                previousLeafLast_ = page.entries.back().bytes;
            }
            for (const auto& e : page.entries) {
                // The row pointer is the last bytes of a leaf entry: three bytes big-endian for
                // the page, then the row.
                const std::uint8_t* ptr = e.bytes.data() + e.bytes.size() - f::kIndexRowPointerSize;
                rows_->push_back(packed(loadU24be(ptr), ptr[3]));
            }
            if (!page.entries.empty()) last = page.entries.back().bytes;
            else last.clear();
        } else {
            std::vector<std::uint8_t> childLast;
            std::size_t n = page.entries.size();
            for (std::size_t i = 0; i < n; ++i) {
                const auto& entry = page.entries[i].bytes;
                // A node entry without its child pointer holds the key and row pointer of the last
                // leaf entry under that child, which the child's walk compares with what it finds.
                std::vector<std::uint8_t> want(entry.begin(), entry.end() - f::kIndexChildPointerSize);
                walk(page.childOf(i), depth + 1, &want, childLast);
            }
            // The tail has no entry in this page to hold its last key, so it is walked with
            // nothing to compare; the node's own last entry then comes from the tail's walk, or
            // from the last stored child when there is no tail.
            if (page.tail) walk(page.tail, depth + 1, nullptr, childLast);
            last = childLast;
            // Access writes every node with its last child at the tail and a
            // lone child as a stored entry, and may go by the tail to add a
            // new highest key: other shapes may be misread.
            if (n == 0 && !page.tail) problem("node page " + std::to_string(number) + " has no children");
            if (n >= 2 && !page.tail)
                problem("node page " + std::to_string(number) + " has " + std::to_string(n) +
                        " entries but no tail");
            if (n == 0 && page.tail)
                problem("node page " + std::to_string(number) + " has its only child, page " +
                        std::to_string(page.tail) + ", as its tail");
        }
        if (page.leaf && page.tail)
            problem("leaf page " + std::to_string(number) + " names a tail child, page " +
                    std::to_string(page.tail));
        // A child reporting no entries hands back an empty `last`, which matches no parent entry.
        if (expectedLast && *expectedLast != last)
            problem("the parent's entry for page " + std::to_string(number) +
                    " does not hold the page's last key");
    }

    DatabaseView& db_;
    std::string place_;
    std::uint32_t tablePage_;
    std::vector<std::string>& problems_;
    std::vector<std::uint64_t>* rows_ = nullptr;
    std::set<std::uint32_t> visited_;
    std::vector<std::uint8_t> previousLeafLast_;
    std::map<int, std::vector<Seen>> levels_;
};

}  // namespace

std::vector<std::string> checkIntegrity(DatabaseView& db) {
    std::vector<std::string> problems;
    // Only catalog entries of the table type are checked.
    for (const auto& entry : db.catalog()) {
        if (entry.type != f::kObjectTypeTable) continue;
        TableDefinition t;
        try {
            t = TableDefinition::read(db.pager(), entry.page, entry.name);
        } catch (const Error& e) {
            problems.push_back(e.what());
            continue;
        }
        // Live rows, and for each index the rows it must hold.
        std::vector<std::uint64_t> live;
        std::vector<std::vector<std::uint64_t>> expected(t.physicalIndexes.size());
        try {
            db.scan(t, [&](RowLocation loc, RowDecoder& row) {
                std::uint64_t key = packed(loc.page, static_cast<std::uint8_t>(loc.row));
                live.push_back(key);
                for (std::size_t i = 0; i < t.physicalIndexes.size(); ++i) {
                    const auto& ix = t.physicalIndexes[i];
                    bool allNull = true;
                    // The index's columns are matched to row positions by column number; for
                    // example an index on column 3 reads the row's cell at whichever k has number
                    // 3. An index that ignores nulls holds no entry for a row whose every indexed
                    // column is null.
                    for (const auto& c : ix.columns)
                        for (std::size_t k = 0; k < t.columns.size(); ++k)
                            if (t.columns[k].number == c.columnNumber && !row.isNull(k)) allNull = false;
                    if (!(ix.ignoreNulls() && allNull)) expected[i].push_back(key);
                }
            });
        } catch (const Error& e) {
            problems.push_back("table '" + t.name + "': " + e.what());
            continue;
        }
        // Access itself leaves the counts of its own system tables stale
        // (MSysACEs in files it made), so only user tables are held to theirs.
        if (live.size() != t.rowCount && !entry.systemTable())
            problems.push_back("table '" + t.name + "': the definition counts " + std::to_string(t.rowCount) +
                               " rows, " + std::to_string(live.size()) + " are live");
        for (std::size_t i = 0; i < t.physicalIndexes.size(); ++i) {
            std::string name = std::to_string(i);
            for (const auto& li : t.logicalIndexes)
                if (li.physical == i) name = "'" + li.name + "'";
            std::string place = "table '" + t.name + "' index " + name;
            std::vector<std::uint64_t> rows;
            TreeCheck(db, place, t.firstPage, problems).run(t.physicalIndexes[i].rootPage, rows);
            std::sort(rows.begin(), rows.end());
            auto& want = expected[i];
            std::sort(want.begin(), want.end());
            // Both lists are sorted and compared as multisets: a row with two entries in an index
            // appears once in `want` and twice in `rows`, so set_difference leaves one copy as
            // extra.
            if (rows != want) {
                std::vector<std::uint64_t> missing, extra;
                std::set_difference(want.begin(), want.end(), rows.begin(), rows.end(), std::back_inserter(missing));
                std::set_difference(rows.begin(), rows.end(), want.begin(), want.end(), std::back_inserter(extra));
                auto loc = [](std::uint64_t k) { return std::to_string(k >> 8) + ":" + std::to_string(k & 0xFF); };
                for (auto k : missing) problems.push_back(place + ": no entry for row " + loc(k));
                for (auto k : extra) problems.push_back(place + ": an entry for row " + loc(k) + " that is not live or repeated");
            }
        }
    }
    return problems;
}

}  // namespace jet::detail
