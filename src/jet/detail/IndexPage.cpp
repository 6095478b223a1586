/*
 * Reads one index page through a borrowed ByteReader, which must outlive the IndexPage because it
 * is held by reference. The constructor checks the page type and keeps the header fields, and
 * every entry reader goes through walkEntries over the entry mask. forEach rebuilds each entry by
 * putting the first entry's first prefixLength bytes before its stored bytes, then splits off the
 * row pointer and, on node pages, the child pointer. forEachRowPointer reads pointers straight
 * from the stored bytes and falls back to forEach when it cannot; entries copies what forEach
 * yields, leaving `end` at 0.
 */
#include "jet/detail/IndexPage.h"

#include "jet/Error.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace f = format;

// Any other page type is Corruption here, so callers may pass any page number a tree names. The
// mask range is required up front because walkEntries and entryCount read the mask without bounds
// checks.
IndexPage::IndexPage(const ByteReader& page) : page_(page) {
    std::uint8_t type = page.u8(f::kPageTypeOffset);
    if (type != static_cast<std::uint8_t>(f::PageType::IndexLeaf) &&
        type != static_cast<std::uint8_t>(f::PageType::IndexNode))
        throw Error(ErrorCategory::Corruption, page.place() + ": expected an index page, found page type " +
                                                   std::to_string(type) + ".");
    leaf_ = type == static_cast<std::uint8_t>(f::PageType::IndexLeaf);
    prev_ = page.u32(f::kIndexPrevPageOffset);
    next_ = page.u32(f::kIndexNextPageOffset);
    tail_ = page.u32(f::kIndexTailPageOffset);
    prefixLength_ = page.u16(f::kIndexPrefixLengthOffset);
    page.require(f::kIndexEntryMaskOffset, f::kIndexEntryMaskSize, "index entry mask");
}

void IndexPage::forEach(const std::function<void(std::span<const std::uint8_t>, std::uint32_t, std::uint8_t,
                                                 std::uint32_t)>& visit) const {
    // Every entry ends with a row pointer, a three-byte big-endian page number then the row byte;
    // node entries add a four-byte big-endian child page after it.
    std::size_t pointerSize = f::kIndexRowPointerSize + (leaf_ ? 0 : f::kIndexChildPointerSize);
    std::vector<std::uint8_t> full;
    std::span<const std::uint8_t> first;
    walkEntries(page_.bytes(), [&](std::size_t start, std::size_t end) {
        std::size_t from = f::kIndexEntriesOffset + start;
        auto stored = page_.slice(from, end - start, "index entry");
        full.clear();
        // The first entry is stored whole and `first` keeps a view of it in the page; each later
        // entry gets its first prefixLength_ bytes back. With a prefix of 3 and a first entry
        // beginning 41 42 43, a stored entry 44 ... is read as 41 42 43 44 ...
        if (first.empty()) {
            first = stored;
        } else {
            if (prefixLength_ > first.size())
                throw Error(ErrorCategory::Corruption, page_.place() + ": the shared prefix is longer than the first entry.");
            full.assign(first.begin(), first.begin() + prefixLength_);
        }
        full.insert(full.end(), stored.begin(), stored.end());
        if (full.size() < pointerSize)
            throw Error(ErrorCategory::Corruption, page_.place() + ": an index entry is shorter than its pointers.");
        std::size_t keyLen = full.size() - pointerSize;
        std::uint32_t rowPage = loadU24be(full.data() + keyLen);
        std::uint8_t row = full[keyLen + 3];
        std::uint32_t child = leaf_ ? 0 : loadU32be(full.data() + keyLen + f::kIndexRowPointerSize);
        visit(std::span<const std::uint8_t>(full.data(), keyLen), rowPage, row, child);
        return true;
    });
}

void IndexPage::forEachRowPointer(std::vector<std::pair<std::uint32_t, std::uint8_t>>& out) const {
    auto bytes = page_.bytes();
    std::size_t tail = leaf_ ? 0 : f::kIndexChildPointerSize;
    bool first = true, whole = true;
    walkEntries(bytes, [&](std::size_t start, std::size_t end) {
        std::size_t stored = end - start;
        const std::size_t pointers = f::kIndexRowPointerSize + tail;
        // An entry shorter than its pointers, or a first entry whose shared prefix reaches into
        // its pointers, means some pointer may need prefix bytes; returning false ends the walk
        // with `whole` false.
        if (stored < pointers || (first && prefixLength_ + pointers > stored)) return whole = false;
        std::size_t at = f::kIndexEntriesOffset + end - tail - f::kIndexRowPointerSize;
        page_.require(at, f::kIndexRowPointerSize, "index entry");
        out.emplace_back(loadU24be(bytes.data() + at), bytes[at + 3]);
        first = false;
        return true;
    });
    if (whole) return;
    // The pointer reaches into the shared prefix; take the slow path.
    out.clear();
    forEach([&](std::span<const std::uint8_t>, std::uint32_t p, std::uint8_t r, std::uint32_t) {
        out.emplace_back(p, r);
    });
}

std::size_t IndexPage::entryCount() const {
    auto mask = page_.bytes().subspan(f::kIndexEntryMaskOffset, f::kIndexEntryMaskSize);
    // Eight mask bytes at a time, counted without a popcount instruction,
    // which the baseline x86-64 target lacks: a delete counts a whole
    // index's leaves this way.
    auto bits = [](std::uint64_t v) {
        // A bit-parallel count: bit pairs, then nibbles, then bytes come to hold their own counts,
        // and the multiply sums all eight bytes into the top one.
        v = v - ((v >> 1) & 0x5555555555555555ULL);
        v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        return std::size_t((v * 0x0101010101010101ULL) >> 56);
    };
    std::size_t count = 0, i = 0;
    for (; i + 8 <= mask.size(); i += 8) count += bits(std::uint64_t(loadU32(mask.data() + i)) |
                                                       std::uint64_t(loadU32(mask.data() + i + 4)) << 32);
    for (; i < mask.size(); ++i) count += bits(mask[i]);
    // An end at 0 closes no entry; the walks above skip it too.
    return count - (mask[0] & 1u);
}

std::vector<IndexEntry> IndexPage::entries() const {
    std::vector<IndexEntry> out;
    forEach([&](std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row, std::uint32_t child) {
        out.push_back(IndexEntry{{key.begin(), key.end()}, page, row, child, 0});
    });
    return out;
}

}  // namespace jet::detail
