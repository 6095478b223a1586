#include "jet/detail/IndexEditor.h"

#include <algorithm>

#include "jet/Error.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexPage.h"
#include "jet/detail/UsageMap.h"

namespace jet::detail {

namespace f = format;

namespace {

// Deep enough for any real tree, small enough to stop a page cycle.
constexpr int kMaxDepth = 32;

}  // namespace

EditableIndexPage EditableIndexPage::decode(std::uint32_t number, const std::vector<std::uint8_t>& page,
                                            const std::string& place) {
    EditableIndexPage p;
    p.number = number;
    p.original = page;
    std::uint8_t type = page[f::kPageTypeOffset];
    if (type != std::uint8_t(f::PageType::IndexLeaf) && type != std::uint8_t(f::PageType::IndexNode))
        throw Error(ErrorCategory::Corruption, place + ": page " + std::to_string(number) +
                                                   " should be an index page but has type " +
                                                   std::to_string(type) + ".");
    p.leaf = type == std::uint8_t(f::PageType::IndexLeaf);
    ByteReader r(page, place + ": page " + std::to_string(number));
    p.prev = r.u32(f::kIndexPrevPageOffset);
    p.next = r.u32(f::kIndexNextPageOffset);
    p.tail = r.u32(f::kIndexTailPageOffset);
    std::size_t prefix = r.u16(f::kIndexPrefixLengthOffset);
    std::size_t pointers = f::kIndexRowPointerSize + (p.leaf ? 0 : f::kIndexChildPointerSize);
    IndexPage::walkEntries(page, [&](std::size_t start, std::size_t end) {
        if (f::kIndexEntriesOffset + end > f::kPageSize)
            throw Error(ErrorCategory::Corruption, place + ": page " + std::to_string(number) +
                                                       " has an entry past the page end.");
        Entry e;
        if (!p.entries.empty()) {
            const auto& first = p.entries.front().bytes;
            if (prefix > first.size())
                throw Error(ErrorCategory::Corruption, place + ": page " + std::to_string(number) +
                                                           " has a prefix longer than its first entry.");
            e.bytes.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefix));
        }
        e.bytes.insert(e.bytes.end(), page.begin() + static_cast<std::ptrdiff_t>(f::kIndexEntriesOffset + start),
                       page.begin() + static_cast<std::ptrdiff_t>(f::kIndexEntriesOffset + end));
        if (e.bytes.size() < pointers)
            throw Error(ErrorCategory::Corruption, place + ": page " + std::to_string(number) +
                                                       " has an entry shorter than its pointers.");
        p.entries.push_back(std::move(e));
        return true;
    });
    return p;
}

std::uint32_t EditableIndexPage::childOf(std::size_t entry) const {
    const auto& b = entries[entry].bytes;
    return loadU32be(b.data() + b.size() - f::kIndexChildPointerSize);
}

std::optional<std::vector<std::uint8_t>> EditableIndexPage::encode() const {
    std::vector<std::uint8_t> page(f::kPageSize, 0);
    std::copy_n(original.begin(), f::kIndexEntryMaskOffset, page.begin());
    ByteWriter w(page, "index page " + std::to_string(number));
    w.putU8(f::kPageTypeOffset, std::uint8_t(leaf ? f::PageType::IndexLeaf : f::PageType::IndexNode));
    w.putU32(f::kIndexPrevPageOffset, prev);
    w.putU32(f::kIndexNextPageOffset, next);
    w.putU32(f::kIndexTailPageOffset, tail);
    // Entries are sorted, so what the first and last share, all share. The
    // prefix stays within the key so that pointers are always stored whole.
    std::size_t pointers = f::kIndexRowPointerSize + (leaf ? 0 : f::kIndexChildPointerSize);
    std::size_t prefix = 0;
    if (entries.size() > 1) {
        const auto& a = entries.front().bytes;
        const auto& z = entries.back().bytes;
        std::size_t limit = std::min(a.size(), z.size()) - pointers;
        while (prefix < limit && a[prefix] == z[prefix]) ++prefix;
        for (const auto& e : entries)
            prefix = std::min(prefix, e.bytes.size() - pointers);
    }
    w.putU16(f::kIndexPrefixLengthOffset, static_cast<std::uint16_t>(prefix));
    std::size_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i].bytes;
        std::size_t skip = i == 0 ? 0 : prefix;
        std::size_t len = e.size() - skip;
        if (f::kIndexEntriesOffset + total + len > f::kPageSize) return std::nullopt;
        std::copy(e.begin() + static_cast<std::ptrdiff_t>(skip), e.end(),
                  page.begin() + static_cast<std::ptrdiff_t>(f::kIndexEntriesOffset + total));
        total += len;
        if (total / 8 >= f::kIndexEntryMaskSize) return std::nullopt;
        page[f::kIndexEntryMaskOffset + total / 8] |= std::uint8_t(1u << (total % 8));
    }
    w.putU16(f::kDataFreeSpaceOffset, static_cast<std::uint16_t>(f::kPageSize - f::kIndexEntriesOffset - total));
    return page;
}

IndexEditor::IndexEditor(Pager& pager, PageChanges& changes, std::string place, std::uint32_t tablePage)
    : pager_(pager), changes_(changes), place_(std::move(place)), tablePage_(tablePage) {}

EditableIndexPage& IndexEditor::load(std::uint32_t number) {
    if (auto it = pages_.find(number); it != pages_.end()) return it->second;
    std::vector<std::uint8_t> bytes;
    if (const auto* staged = changes_.modified(number))
        bytes = *staged;
    else
        bytes = pager_.page(number, "index page")->copy();
    auto& p = pages_[number] = EditableIndexPage::decode(number, bytes, damagedPlace());
    order_.push_back(number);
    return p;
}

bool IndexEditor::find(std::uint32_t number, RowLocation row, std::vector<Frame>& path, std::size_t& entry,
                       int depth) {
    if (depth > kMaxDepth)
        throw Error(ErrorCategory::Corruption, damagedPlace() + ": the index tree is deeper than " +
                                                   std::to_string(kMaxDepth) + " levels (a page cycle?).");
    // Most pages are only passed through: read their pointers straight from
    // the stored entries and decode a page only when it has to change.
    PagePtr held;
    std::span<const std::uint8_t> bytes;
    if (pages_.contains(number)) return findDecoded(number, row, path, entry, depth);
    if (const auto* staged = changes_.modified(number)) {
        bytes = *staged;
    } else {
        held = pager_.page(number, "index page");
        bytes = *held;
    }
    std::uint8_t type = bytes[f::kPageTypeOffset];
    if (type != std::uint8_t(f::PageType::IndexLeaf) && type != std::uint8_t(f::PageType::IndexNode))
        return findDecoded(number, row, path, entry, depth);  // decode reports it
    bool leaf = type == std::uint8_t(f::PageType::IndexLeaf);
    std::size_t pointers = f::kIndexRowPointerSize + (leaf ? 0 : f::kIndexChildPointerSize);
    std::size_t count = 0;
    std::optional<bool> found;  // set when the walk settled the answer
    IndexPage::walkEntries(bytes, [&](std::size_t start, std::size_t end) {
        // A prefix reaching into the pointers (or a damaged page): decode.
        if (end - start < pointers || f::kIndexEntriesOffset + end > f::kPageSize) {
            found = findDecoded(number, row, path, entry, depth);
            return false;
        }
        const std::uint8_t* tail = bytes.data() + f::kIndexEntriesOffset + end - pointers;
        if (leaf) {
            if (tail[3] == row.row && loadU24be(tail) == row.page) {
                load(number);
                entry = count;
                found = entry < pages_.at(number).entries.size() || findDecoded(number, row, path, entry, depth);
                return false;
            }
        } else {
            std::uint32_t child = loadU32be(tail + f::kIndexRowPointerSize);
            path.push_back({child, long(count)});
            if (find(child, row, path, entry, depth + 1)) {
                load(number);
                found = true;
                return false;
            }
            path.pop_back();
        }
        ++count;
        return true;
    });
    if (found) return *found;
    if (!leaf) {
        std::uint32_t tailChild = ByteReader(bytes, damagedPlace()).u32(f::kIndexTailPageOffset);
        if (tailChild) {
            path.push_back({tailChild, -1});
            if (find(tailChild, row, path, entry, depth + 1)) {
                load(number);
                return true;
            }
            path.pop_back();
        }
    }
    return false;
}

bool IndexEditor::findDecoded(std::uint32_t number, RowLocation row, std::vector<Frame>& path,
                              std::size_t& entry, int depth) {
    EditableIndexPage& page = load(number);
    if (page.leaf) {
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const auto& b = page.entries[i].bytes;
            const std::uint8_t* ptr = b.data() + b.size() - f::kIndexRowPointerSize;
            if (ptr[3] == row.row && loadU24be(ptr) == row.page) {
                entry = i;
                return true;
            }
        }
        return false;
    }
    std::size_t n = page.entries.size();
    for (std::size_t i = 0; i <= n; ++i) {
        std::uint32_t child = i < n ? pages_.at(number).childOf(i) : pages_.at(number).tail;
        if (i == n && child == 0) break;
        path.push_back({child, i < n ? long(i) : -1});
        if (find(child, row, path, entry, depth + 1)) return true;
        path.pop_back();
    }
    return false;
}

bool IndexEditor::descend(std::uint32_t root, RowLocation row, std::span<const std::uint8_t> key,
                          std::vector<Frame>& path, std::size_t& entry) {
    // Entries sort by key, then by row pointer, so the key and the pointer
    // together name one place in the tree.
    std::vector<std::uint8_t> target(key.begin(), key.end());
    ByteWriter pointer(target);
    pointer.u24be(row.page);
    pointer.u8(std::uint8_t(row.row));
    path.assign({{root, -1}});
    for (std::uint32_t number = root;;) {
        if (path.size() > std::size_t(kMaxDepth))
            throw Error(ErrorCategory::Corruption, damagedPlace() + ": the index tree is deeper than " +
                                                       std::to_string(kMaxDepth) + " levels (a page cycle?).");
        const EditableIndexPage& page = load(number);
        if (page.leaf) {
            for (std::size_t i = 0; i < page.entries.size(); ++i) {
                const std::uint8_t* p = page.entries[i].bytes.data() + page.entries[i].bytes.size() - f::kIndexRowPointerSize;
                if (p[3] == row.row && loadU24be(p) == row.page) {
                    entry = i;
                    return true;
                }
            }
            return false;
        }
        std::size_t i = 0;
        for (; i < page.entries.size(); ++i) {
            const auto& b = page.entries[i].bytes;
            if (!std::lexicographical_compare(b.begin(), b.end() - f::kIndexChildPointerSize, target.begin(),
                                              target.end()))
                break;
        }
        if (i < page.entries.size()) {
            number = page.childOf(i);
            path.push_back({number, long(i)});
        } else if (page.tail != 0) {
            number = page.tail;
            path.push_back({number, -1});
        } else {
            return false;
        }
    }
}

bool IndexEditor::removeRow(std::uint32_t root, RowLocation row, Search search, std::span<const std::uint8_t> key) {
    pages_.clear();
    order_.clear();
    freed_.clear();
    dirty_.clear();
    root_ = root;
    std::vector<Frame> path;
    std::size_t entry = 0;
    bool found = search != Search::Walk && descend(root, row, key, path, entry);
    // A key that leads elsewhere (a damaged tree, or an order we do not
    // reproduce) is no proof that the entry is absent: walk.
    if (!found && search != Search::ByKey) {
        path.assign({{root, -1}});
        found = find(root, row, path, entry, 0);
    }
    if (!found) return false;
    verifyPath(path);
    EditableIndexPage& leaf = pages_.at(path.back().page);
    bool wasLast = entry + 1 == leaf.entries.size();
    leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(entry));
    dirty_.insert(leaf.number);
    if (leaf.entries.empty())
        removeChild(path, path.size() - 1);
    else if (wasLast)
        replaceLast(path, path.size() - 1, leaf.entries.back().bytes);
    // Reshaping never changes a node's last key, so it can wait until every
    // entry above has been settled. Over a copy, as reshaping marks pages.
    std::vector<std::uint32_t> changed(dirty_.begin(), dirty_.end());
    for (std::uint32_t number : changed)
        if (std::find(freed_.begin(), freed_.end(), number) == freed_.end())
            keepTailShape(pages_.at(number));
    stageAll();
    return true;
}

std::string IndexEditor::damagedPlace() const {
    return "The database file '" + pager_.fileName() + "' is damaged: " + place_;
}

void IndexEditor::damaged(std::uint32_t page, const std::string& what) const {
    throw Error(ErrorCategory::Corruption, damagedPlace() + ": page " + std::to_string(page) + " " + what + ".");
}

void IndexEditor::verifyPath(const std::vector<Frame>& path) {
    std::set<std::uint32_t> above;  // pages on the path down to here
    for (std::size_t level = 0; level < path.size(); ++level) {
        const std::uint32_t number = path[level].page;
        if (!above.insert(number).second) damaged(number, "is reached twice on the way to the row");
        EditableIndexPage& page = pages_.at(number);
        const auto& bytes = page.original;
        ByteReader r(bytes, damagedPlace() + ": page " + std::to_string(number));
        if (const std::uint32_t owner = r.u32(f::kIndexOwnerOffset); owner != tablePage_)
            damaged(number, "belongs to the table at page " + std::to_string(owner) + ", not to this one at page " +
                                std::to_string(tablePage_));
        if (globalUsageMapCallsFree(pager_, &changes_, number))
            damaged(number, "is in the index but the global usage map calls it free");
        if (page.leaf != (level + 1 == path.size()))
            damaged(number, page.leaf ? "is a leaf with children below it" : "is a node where a leaf should be");
        if (page.leaf && page.tail != 0) damaged(number, "is a leaf but names a tail child");

        // Order: keys ascending, equal keys by row pointer (the child
        // pointer of node entries is no part of it).
        const std::size_t child = page.leaf ? 0 : f::kIndexChildPointerSize;
        for (std::size_t i = 1; i < page.entries.size(); ++i) {
            const auto& a = page.entries[i - 1].bytes;
            const auto& b = page.entries[i].bytes;
            if (!std::lexicographical_compare(a.begin(), a.end() - std::ptrdiff_t(child), b.begin(),
                                              b.end() - std::ptrdiff_t(child)))
                damaged(number, "has entries " + std::to_string(i - 1) + " and " + std::to_string(i) + " out of order");
        }
        const std::size_t lastEnd = IndexPage::walkEntries(bytes, [](std::size_t, std::size_t) { return true; });
        const std::size_t free = r.u16(f::kDataFreeSpaceOffset);
        if (free != f::kPageSize - f::kIndexEntriesOffset - lastEnd)
            damaged(number, "records " + std::to_string(free) + " free bytes where its entries leave " +
                                std::to_string(f::kPageSize - f::kIndexEntriesOffset - lastEnd));

        if (!page.leaf) {
            std::set<std::uint32_t> children;
            std::size_t n = page.entries.size();
            for (std::size_t i = 0; i <= n; ++i) {
                std::uint32_t c = i < n ? page.childOf(i) : page.tail;
                if (i == n && c == 0) break;
                if (above.count(c) || !children.insert(c).second || c >= pager_.pageCount())
                    damaged(number, "names page " + std::to_string(c) +
                                        " as a child, which loops, repeats or lies beyond the file");
            }
        }
        if (page.prev == number || page.next == number) damaged(number, "links to itself");
        if (page.prev != 0 && load(page.prev).next != number)
            damaged(number, "has page " + std::to_string(page.prev) + " before it, which does not link forward to it");
        if (page.next != 0 && load(page.next).prev != number)
            damaged(number, "has page " + std::to_string(page.next) + " after it, which does not link back to it");

        if (level > 0 && path[level].position >= 0) {
            const auto& parentEntry = pages_.at(path[level - 1].page).entries.at(std::size_t(path[level].position)).bytes;
            std::vector<std::uint8_t> want(parentEntry.begin(), parentEntry.end() - f::kIndexChildPointerSize);
            if (lastLeafEntry(pages_.at(number), level) != want)
                damaged(number, "ends in another key than its parent's entry for it holds");
        }
    }
}

// The page at path[level] has a new last leaf entry: each ancestor that
// names the page by an entry gets that entry's key and row pointer replaced,
// as far up as the page stays the last child.
void IndexEditor::replaceLast(std::vector<Frame>& path, std::size_t level,
                              const std::vector<std::uint8_t>& lastLeafEntry) {
    for (std::size_t l = level; l > 0; --l) {
        EditableIndexPage& parent = pages_.at(path[l - 1].page);
        long pos = path[l].position;
        if (pos < 0) continue;  // a tail child has no entry; its parent's last moved with it
        auto& bytes = parent.entries[std::size_t(pos)].bytes;
        std::vector<std::uint8_t> child(bytes.end() - f::kIndexChildPointerSize, bytes.end());
        bytes = lastLeafEntry;
        bytes.insert(bytes.end(), child.begin(), child.end());
        dirty_.insert(parent.number);
        bool parentLast = std::size_t(pos) + 1 == parent.entries.size() && parent.tail == 0;
        if (!parentLast) return;
    }
}

// The page at path[level] has no entries left: the root becomes an empty
// leaf; any other page leaves its parent and its siblings and is freed.
void IndexEditor::removeChild(std::vector<Frame>& path, std::size_t level) {
    EditableIndexPage& page = pages_.at(path[level].page);
    if (level == 0) {
        page.leaf = true;
        page.tail = 0;
        dirty_.insert(page.number);
        return;
    }
    if (page.tail != 0)
        throw Error(ErrorCategory::Corruption, damagedPlace() + ": page " + std::to_string(page.number) +
                                                   " has no entries but a tail child.");
    if (page.prev) {
        auto& prev = load(page.prev);
        if (prev.next != page.number)
            throw Error(ErrorCategory::Corruption, damagedPlace() + ": page " + std::to_string(prev.number) +
                                                       " does not link forward to its sibling " +
                                                       std::to_string(page.number) + ".");
        prev.next = page.next;
        dirty_.insert(prev.number);
    }
    if (page.next) {
        auto& next = load(page.next);
        if (next.prev != page.number)
            throw Error(ErrorCategory::Corruption, damagedPlace() + ": page " + std::to_string(next.number) +
                                                       " does not link back to its sibling " +
                                                       std::to_string(page.number) + ".");
        next.prev = page.prev;
        dirty_.insert(next.number);
    }
    freed_.push_back(page.number);
    dirty_.insert(page.number);

    EditableIndexPage& parent = pages_.at(path[level - 1].page);
    dirty_.insert(parent.number);
    long pos = path[level].position;
    bool parentLastChanged;
    if (pos < 0) {
        // Left without a tail for now: removeRow() makes the new last child
        // the tail once the keys above are settled.
        parent.tail = 0;
        parentLastChanged = true;
    } else {
        parentLastChanged = std::size_t(pos) + 1 == parent.entries.size() && parent.tail == 0;
        parent.entries.erase(parent.entries.begin() + pos);
    }
    if (parent.entries.empty() && parent.tail == 0) {
        removeChild(path, level - 1);
        return;
    }
    if (!parentLastChanged) return;
    // With the tail gone, the last stored entry names the new last child and
    // already holds that child's last key.
    replaceLast(path, level - 1, lastLeafEntry(parent, 0));
}

// The key and row pointer of the last leaf entry under `page`: what an
// entry naming the page in its parent holds.
std::vector<std::uint8_t> IndexEditor::lastLeafEntry(const EditableIndexPage& page, int depth) {
    if (depth > kMaxDepth)
        throw Error(ErrorCategory::Corruption, damagedPlace() + ": the index tree is deeper than " +
                                                   std::to_string(kMaxDepth) +
                                                   " levels (a page cycle?).");
    if (!page.leaf && page.tail != 0) return lastLeafEntry(load(page.tail), depth + 1);
    if (page.entries.empty())
        throw Error(ErrorCategory::Corruption, damagedPlace() + ": page " + std::to_string(page.number) +
                                                   " is in the tree but has no entries.");
    std::vector<std::uint8_t> last = page.entries.back().bytes;
    if (!page.leaf) last.resize(last.size() - f::kIndexChildPointerSize);
    return last;
}

// Node pages keep the shape Access writes: the last child at the tail,
// every other child as a stored entry. Access may go by the tail to add a new
// highest key, so a node with entries but no tail could take it in the wrong
// place. A lone child is stored, with no tail: a node with nothing but a tail
// is a shape no writer of the format makes.
void IndexEditor::keepTailShape(EditableIndexPage& node) {
    if (node.leaf) return;
    if (node.tail == 0 && node.entries.size() >= 2) {
        node.tail = node.childOf(node.entries.size() - 1);
        node.entries.pop_back();
        dirty_.insert(node.number);
    } else if (node.tail != 0 && node.entries.empty()) {
        std::uint32_t child = node.tail;
        std::vector<std::uint8_t> entry = lastLeafEntry(load(child), 1);
        ByteWriter(entry).u32be(child);
        node.entries.push_back({std::move(entry)});
        node.tail = 0;
        dirty_.insert(node.number);
    }
}

void IndexEditor::stageAll() {
    // Only pages this removal changed are rewritten: every other page keeps
    // its bytes exactly, whatever layout its writer chose.
    for (std::uint32_t number : order_) {
        if (!dirty_.count(number)) continue;
        EditableIndexPage& page = pages_.at(number);
        std::vector<std::uint8_t> image;
        if (std::find(freed_.begin(), freed_.end(), number) != freed_.end()) {
            // A freed page keeps no index type, so nothing can take it for
            // part of the tree; compacting the database reclaims it.
            image.assign(f::kPageSize, 0);
        } else {
            auto encoded = page.encode();
            if (!encoded)
                throw Error(ErrorCategory::NotSupported,
                            "'" + pager_.fileName() + "' " + place_ + ": page " + std::to_string(number) +
                                " cannot hold its changed entries; compact the database in Access first.");
            image = std::move(*encoded);
        }
        if (image == page.original) continue;
        const auto& originalOnDisk = *pager_.page(number, "index page");
        changes_.stage(number, std::vector<std::uint8_t>(originalOnDisk.begin(), originalOnDisk.end()),
                       std::move(image));
    }
}

}  // namespace jet::detail
