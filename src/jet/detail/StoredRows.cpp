#include "jet/detail/StoredRows.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <sys/mman.h>

#include "jet/Error.h"
#include "jet/Text.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/StoredText.h"

namespace jet::detail {

namespace {

// Rows looked at before deciding whether a column's texts repeat.
constexpr std::size_t kTrialRows = 4096;
constexpr std::size_t kLocationSize = 4;  // page << 8 | row, as index entries point
// Texts declared this short (codes, units) are kept in the record, up to
// this many characters of them.
constexpr std::size_t kShortTextDeclared = 40;
constexpr std::size_t kShortTextLimit = 20;
// A short text's length byte when the text lies in the pool instead (it
// is longer than declared, or has characters beyond U+00FF).
constexpr std::uint8_t kInPool = 0xFF;

std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    std::uint64_t v = 0;
    std::memcpy(&v, p, n);
    h = (h ^ v) * 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

void putHeader(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

// A buffer of `bytes` whose pages are made present in one request: a
// million-row result filled page by page would take a fault per page.
std::unique_ptr<std::uint8_t[]> presentBuffer(std::size_t bytes) {
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kPage = 4096;
    if (bytes >= (std::size_t(1) << 20)) {
        auto from = (reinterpret_cast<std::uintptr_t>(buffer.get()) + kPage - 1) / kPage * kPage;
        auto to = (reinterpret_cast<std::uintptr_t>(buffer.get()) + bytes) / kPage * kPage;
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
#endif
    return buffer;
}

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Lets the memory system fetch `p` while other work goes on. Only a hint.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The same for the `length` (at least 1) bytes at `p`, a record or the start
// of a text, which may straddle two cache lines: the lines of the first and
// the last byte. The block may run past the end of its buffer: a prefetch
// never faults, and the address is computed as a number, not a pointer.
[[gnu::always_inline]] inline void prefetchBlock(const std::uint8_t* p, std::size_t length) {
    prefetch(p);
    prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + length - 1));
}

}  // namespace

// One variable column's values, and while building the set of entries
// already kept: slots of (hash << 32 | offset + 1), 0 when free.
//
// Looking a text up costs two fetches from memory that depend on each
// other, the slot and then the text it names. Texts are therefore looked up
// a batch at a time: each slot is asked for as its text arrives, the texts
// of the slots once the batch is full, and only then are they compared, so
// the fetches of a batch overlap instead of following one another.
struct StoredRows::Pool {
    struct Waiting {
        std::uint32_t row;
        std::uint32_t at;      // in `waiting` bytes
        std::uint32_t length;
        std::uint32_t hash;
        std::size_t slot;      // where its probe starts
    };
    static constexpr std::size_t kBatch = 64;
    // Bytes of a kept text asked for ahead of its comparison: its header
    // and most texts of a price list.
    static constexpr std::size_t kTextAhead = 65;

    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> slots;
    std::size_t kept = 0, repeats = 0;
    bool interning = true;
    std::vector<Waiting> batch;
    std::vector<std::uint8_t> waiting;

    void grow() {
        std::vector<std::uint64_t> old = std::move(slots);
        slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
        std::size_t mask = slots.size() - 1;
        for (std::uint64_t s : old) {
            if (!s) continue;
            std::size_t i = (s >> 32) & mask;
            while (slots[i]) i = (i + 1) & mask;
            slots[i] = s;
        }
        for (auto& w : batch) w.slot = w.hash & mask;
    }

    // Queues the entry for `row` that was written to `waiting` from `at`;
    // true when the batch is full.
    bool wait(std::uint32_t row, std::size_t at) {
        if (slots.empty()) grow();
        std::size_t length = waiting.size() - at;
        std::uint32_t hash = std::uint32_t(hashBytes(waiting.data() + at, length));
        std::size_t slot = hash & (slots.size() - 1);
        prefetch(&slots[slot]);
        batch.push_back({row, std::uint32_t(at), std::uint32_t(length), hash, slot});
        return batch.size() == kBatch;
    }

    // Finds or adds each waiting entry; `place(row, offset)` records it.
    template <typename Place>
    void settle(Place&& place) {
        std::size_t mask = slots.size() - 1;
        for (auto& w : batch) {
            // Past the slots whose tags say another text, to the one that
            // may hold this text (or the free one where it would go).
            while (slots[w.slot] && (slots[w.slot] >> 32) != w.hash) w.slot = (w.slot + 1) & mask;
            if (slots[w.slot]) {
                std::size_t at = (slots[w.slot] & 0xFFFFFFFFu) - 1;
                prefetchBlock(bytes.data() + at, kTextAhead);
            }
        }
        for (auto& w : batch) {
            if ((kept + 1 - repeats) * 2 > slots.size()) {
                grow();
                mask = slots.size() - 1;
            }
            ++kept;
            const std::uint8_t* entry = waiting.data() + w.at;
            for (std::size_t i = w.slot;; i = (i + 1) & mask) {
                std::uint64_t slot = slots[i];
                if (slot == 0) {
                    if (bytes.size() + w.length >= 0xFFFFFFFFu)
                        throw Error(ErrorCategory::NotSupported,
                                    "The result is too large: the values of one column exceed 4 GB.");
                    slots[i] = std::uint64_t(w.hash) << 32 | (bytes.size() + 1);
                    place(w.row, std::uint32_t(bytes.size()));
                    bytes.insert(bytes.end(), entry, entry + w.length);
                    break;
                }
                // An entry's header gives its length, so equal bytes over
                // ours mean the same entry.
                std::size_t other = (slot & 0xFFFFFFFFu) - 1;
                if ((slot >> 32) == w.hash && other + w.length <= bytes.size() &&
                    std::memcmp(bytes.data() + other, entry, w.length) == 0) {
                    ++repeats;
                    place(w.row, std::uint32_t(other));
                    break;
                }
            }
        }
        batch.clear();
        waiting.clear();
    }
};

StoredRows::StoredRows(const std::vector<Shape>& shapes) {
    std::size_t offset = kLocationSize;
    bitsOffset_ = offset;
    bitBytes_ = (shapes.size() + 7) / 8;
    offset += bitBytes_;
    for (const Shape& s : shapes) {
        Column c{};
        switch (s.type) {
            case ColumnType::Boolean: c.kind = Kind::Boolean; break;
            case ColumnType::Text:
                c.kind = s.characters && s.characters <= kShortTextDeclared ? Kind::ShortText : Kind::Text;
                break;
            case ColumnType::Memo: c.kind = Kind::Text; break;
            default: c.kind = s.width ? Kind::Fixed : Kind::Bytes; break;
        }
        c.offset = offset;
        switch (c.kind) {
            case Kind::Boolean: break;
            case Kind::Fixed:
                c.width = s.width;
                offset += s.width;
                break;
            case Kind::ShortText:
                // The length byte, then the characters or a pool offset. A
                // code rarely fills its declared size: room for what most
                // hold, and the pool for the longest.
                c.width = std::min(s.characters, kShortTextLimit);
                offset += 1 + std::max<std::size_t>(c.width, 4);
                break;
            default: offset += 4; break;
        }
        if (c.kind == Kind::ShortText || c.kind == Kind::Text || c.kind == Kind::Bytes) {
            c.pool = pools_.size();
            pools_.emplace_back();
            // A short text reaches its pool only when it does not fit: rarely, and not worth sharing.
            if (c.kind == Kind::ShortText) pools_.back().interning = false;
        }
        columns_.push_back(c);
    }
    recordSize_ = offset;
}

StoredRows::StoredRows(StoredRows&&) noexcept = default;
StoredRows& StoredRows::operator=(StoredRows&&) noexcept = default;
StoredRows::~StoredRows() = default;

void StoredRows::grow(std::size_t rows) {
    auto bigger = presentBuffer(rows * recordSize_);
    if (rows_) std::memcpy(bigger.get(), records_.get(), std::size_t(rows_) * recordSize_);
    records_ = std::move(bigger);
    capacity_ = rows;
}

void StoredRows::addRow(RowLocation location) {
    if (rows_ == capacity_) grow(std::max<std::size_t>(1024, capacity_ * 2));
    ++rows_;
    std::uint8_t* r = last();
    std::uint32_t packed = location.page << 8 | location.row;
    std::memcpy(r, &packed, 4);
    for (std::size_t i = 0; i < bitBytes_; ++i) r[bitsOffset_ + i] = 0;
}

void StoredRows::setBoolean(std::size_t column, bool value) {
    if (value) setPresent(column);
}

void StoredRows::setFixed(std::size_t column, std::span<const std::uint8_t> bytes) {
    const Column& c = columns_[column];
    std::uint8_t* to = last() + c.offset;
    // The usual widths with a copy of a known size, which costs no call.
    if (bytes.size() == c.width && c.width == 8) {
        std::memcpy(to, bytes.data(), 8);
    } else if (bytes.size() == c.width && c.width == 4) {
        std::memcpy(to, bytes.data(), 4);
    } else {
        std::size_t n = std::min(bytes.size(), c.width);
        std::memcpy(to, bytes.data(), n);
        std::memset(to + n, 0, c.width - n);
    }
    setPresent(column);
}

void StoredRows::setStoredText(std::size_t column, std::span<const std::uint8_t> stored) {
    const Column& c = columns_[column];
    StoredText walk(stored);
    if (walk.compressed()) {
        auto one = stored.subspan(2);
        // One run of one-byte characters: they are the text, as it is.
        if (std::memchr(one.data(), 0, one.size()) == nullptr) {
            if (c.kind == Kind::ShortText && one.size() <= c.width) {
                std::uint8_t* slot = last() + c.offset;
                slot[0] = std::uint8_t(one.size());
                std::memcpy(slot + 1, one.data(), one.size());
                setPresent(column);
                return;
            }
            auto& to = entryTarget(column);
            std::size_t start = to.size();
            putHeader(to, std::uint64_t(one.size()) << 1);
            to.insert(to.end(), one.begin(), one.end());
            keep(column, start);
            return;
        }
        std::u16string text;
        for (char16_t ch; walk.next(ch);) text.push_back(ch);
        setText(column, text);
        return;
    }
    std::size_t n = stored.size() / 2;
    bool narrow = true;
    for (std::size_t i = 0; i < n && narrow; ++i) narrow = stored[2 * i + 1] == 0;
    if (narrow && c.kind == Kind::ShortText && n <= c.width) {
        std::uint8_t* slot = last() + c.offset;
        slot[0] = std::uint8_t(n);
        for (std::size_t i = 0; i < n; ++i) slot[1 + i] = stored[2 * i];
        setPresent(column);
        return;
    }
    auto& to = entryTarget(column);
    std::size_t start = to.size();
    putHeader(to, (std::uint64_t(n) << 1) | (narrow ? 0 : 1));
    if (narrow) {
        for (std::size_t i = 0; i < n; ++i) to.push_back(stored[2 * i]);
    } else {
        to.insert(to.end(), stored.begin(), stored.begin() + std::ptrdiff_t(2 * n));
    }
    keep(column, start);
}

void StoredRows::setText(std::size_t column, std::u16string_view text) {
    const Column& c = columns_[column];
    bool narrow = true;
    for (char16_t ch : text) narrow = narrow && ch <= 0xFF;
    if (narrow && c.kind == Kind::ShortText && text.size() <= c.width) {
        std::uint8_t* slot = last() + c.offset;
        slot[0] = std::uint8_t(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) slot[1 + i] = std::uint8_t(text[i]);
        setPresent(column);
        return;
    }
    auto& to = entryTarget(column);
    std::size_t start = to.size();
    putHeader(to, (std::uint64_t(text.size()) << 1) | (narrow ? 0 : 1));
    ByteWriter w(to);
    for (char16_t ch : text) narrow ? w.u8(std::uint8_t(ch)) : w.u16(ch);
    keep(column, start);
}

void StoredRows::setBytes(std::size_t column, std::span<const std::uint8_t> bytes) {
    if (columns_[column].kind == Kind::Fixed) {
        setFixed(column, bytes);
        return;
    }
    auto& to = entryTarget(column);
    std::size_t start = to.size();
    putHeader(to, std::uint64_t(bytes.size()) << 1);
    to.insert(to.end(), bytes.begin(), bytes.end());
    keep(column, start);
}

std::vector<std::uint8_t>& StoredRows::entryTarget(std::size_t column) {
    Pool& p = pools_[columns_[column].pool];
    if (p.interning && p.kept + p.batch.size() >= kTrialRows) {
        settle(p, columns_[column]);
        if (p.repeats * 4 < p.kept) {
            // Mostly different values: looking them up costs more than it saves.
            p.interning = false;
            p.slots = {};
        }
    }
    return p.interning ? p.waiting : p.bytes;
}

void StoredRows::keep(std::size_t column, std::size_t start) {
    const Column& c = columns_[column];
    Pool& p = pools_[c.pool];
    setPresent(column);
    if (p.interning) {
        if (p.wait(rows_ - 1, start)) settle(p, c);
        return;
    }
    if (p.bytes.size() >= 0xFFFFFFFFu)
        throw Error(ErrorCategory::NotSupported, "The result is too large: the values of one column exceed 4 GB.");
    auto offset = std::uint32_t(start);
    std::uint8_t* slot = last() + c.offset;
    if (c.kind == Kind::ShortText) *slot++ = kInPool;
    std::memcpy(slot, &offset, 4);
}

void StoredRows::settle(Pool& p, const Column& c) {
    p.settle([&](std::uint32_t row, std::uint32_t offset) {
        std::uint8_t* slot = records_.get() + std::size_t(row) * recordSize_ + c.offset;
        if (c.kind == Kind::ShortText) *slot++ = kInPool;
        std::memcpy(slot, &offset, 4);
    });
}

void StoredRows::finish(const std::vector<std::uint32_t>& order) {
    for (const Column& c : columns_)
        if ((c.kind == Kind::Text || c.kind == Kind::ShortText || c.kind == Kind::Bytes) && !pools_[c.pool].batch.empty())
            settle(pools_[c.pool], c);
    bool same = order.size() == rows_;
    for (std::uint32_t i = 0; same && i < rows_; ++i) same = order[i] == i;
    if (!same) {
        auto sorted = presentBuffer(order.size() * recordSize_);
        // The records are gathered from all over: asked for a little ahead,
        // so that many are on their way at once.
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i + kAhead < order.size()) prefetchBlock(record(order[i + kAhead]), recordSize_);
            std::memcpy(sorted.get() + i * recordSize_, record(order[i]), recordSize_);
        }
        records_ = std::move(sorted);
        rows_ = std::uint32_t(order.size());
        capacity_ = rows_;
    }
    for (auto& p : pools_) {
        p.slots = {};
        p.bytes.shrink_to_fit();
    }
}

std::size_t StoredRows::payload(const std::uint8_t* pool, std::uint32_t offset, std::size_t& length, bool& wide) {
    std::uint64_t header = 0;
    std::size_t at = offset;
    for (int shift = 0;; shift += 7) {
        std::uint8_t b = pool[at++];
        header |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    wide = header & 1;
    length = std::size_t(header >> 1);
    return at;
}

bool StoredRows::pooled(std::uint32_t row, std::size_t column, const std::uint8_t*& value, std::size_t& length,
                        bool& wide) const {
    const Column& c = columns_[column];
    const std::uint8_t* slot = record(row) + c.offset;
    if (c.kind == Kind::ShortText) {
        if (slot[0] != kInPool) {
            value = slot + 1;
            length = slot[0];
            wide = false;
            return false;
        }
        ++slot;
    }
    const auto& pool = pools_[c.pool].bytes;
    value = pool.data() + payload(pool.data(), load32(slot), length, wide);
    return true;
}

void StoredRows::text(std::uint32_t row, std::size_t column, std::u16string& out) const {
    Kind kind = columns_[column].kind;
    if ((kind != Kind::Text && kind != Kind::ShortText) || isNull(row, column)) {
        out.clear();
        return;
    }
    const std::uint8_t* p;
    std::size_t length;
    bool wide;
    pooled(row, column, p, length, wide);
    out.resize(length);
    if (wide) {
        for (std::size_t i = 0; i < length; ++i) out[i] = char16_t(loadU16(p + 2 * i));
    } else {
        for (std::size_t i = 0; i < length; ++i) out[i] = p[i];
    }
}

void StoredRows::appendUtf8(std::uint32_t row, std::size_t column, std::string& out) const {
    Kind kind = columns_[column].kind;
    if ((kind != Kind::Text && kind != Kind::ShortText) || isNull(row, column)) return;
    const std::uint8_t* p;
    std::size_t length;
    bool wide;
    pooled(row, column, p, length, wide);
    if (!wide) {
        // Most characters are ASCII: runs of them are copied as they are.
        for (std::size_t i = 0; i < length;) {
            std::size_t j = i;
            for (std::uint64_t w; j + 8 <= length && (std::memcpy(&w, p + j, 8), !(w & 0x8080808080808080ull));) j += 8;
            while (j < length && p[j] < 0x80) ++j;
            out.append(reinterpret_cast<const char*>(p) + i, j - i);
            if (j == length) break;
            char two[2] = {char(0xC0 | (p[j] >> 6)), char(0x80 | (p[j] & 0x3F))};
            out.append(two, 2);
            i = j + 1;
        }
        return;
    }
    // UTF-16LE in the pool: handed on a piece at a time through a buffer on
    // the stack, a surrogate pair never split between two pieces.
    constexpr std::size_t kPiece = 256;  // characters
    char16_t units[kPiece];
    for (std::size_t start = 0; start < length;) {
        std::size_t n = std::min(kPiece, length - start);
        if (start + n < length && (loadU16(p + 2 * (start + n - 1)) & 0xFC00) == 0xD800) --n;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(units, p + 2 * start, 2 * n);
        } else {
            for (std::size_t k = 0; k < n; ++k) units[k] = char16_t(loadU16(p + 2 * (start + k)));
        }
        jet::appendUtf8(std::u16string_view(units, n), out);
        start += n;
    }
}

std::span<const std::uint8_t> StoredRows::bytes(std::uint32_t row, std::size_t column) const {
    if (columns_[column].kind != Kind::Bytes || isNull(row, column)) return {};
    const std::uint8_t* p;
    std::size_t length;
    bool wide;
    pooled(row, column, p, length, wide);
    return {p, length};
}

bool StoredRows::image(std::uint32_t row, std::size_t column, std::vector<std::uint8_t>& out) const {
    out.clear();
    const Column& c = columns_[column];
    if (c.kind == Kind::Boolean) {
        out.push_back(boolean(row, column) ? 1 : 0);
        return true;
    }
    if (isNull(row, column)) return false;
    if (c.kind == Kind::Fixed) {
        out.assign(fixed(row, column), fixed(row, column) + c.width);
        return true;
    }
    const std::uint8_t* p;
    std::size_t length;
    bool wide;
    pooled(row, column, p, length, wide);
    if (c.kind == Kind::Bytes) {
        out.assign(p, p + length);
    } else if (wide) {
        out.assign(p, p + 2 * length);
    } else {
        out.resize(2 * length);
        for (std::size_t i = 0; i < length; ++i) {
            out[2 * i] = p[i];
            out[2 * i + 1] = 0;
        }
    }
    return true;
}

}  // namespace jet::detail
