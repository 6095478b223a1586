/*
 * Packs one column of a result compactly, in a layout chosen once by kind. Fixed-width values lie
 * side by side with a presence bit per row, Booleans are bits only, and text or bytes are entries
 * in pool_ that each row references by a 32-bit offset. Rows are appended in order, one call per
 * row. While appending, equal pool entries are interned through a hash table of offsets until a
 * trial finds too few repeats. Readers decode entries back to UTF-16, bytes or the row's stored
 * image.
 */
#include "jet/detail/ColumnValues.h"

#include <algorithm>
#include <cstring>

#include "jet/Error.h"
#include "jet/detail/StoredText.h"

namespace jet::detail {

namespace {

// Rows looked at before deciding whether a column's texts repeat.
constexpr std::size_t kTrialRows = 4096;

// Multiply-xorshift mixing over 8-byte words, with the trailing 0 to 7 bytes folded in last; the
// length is mixed into the seed, so entries differing only by trailing zero bytes still hash
// apart.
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

// A base-128 varint, low seven bits first, with the top bit marking that more bytes follow: header
// 400 (200 narrow characters) is written 0x90 0x03.
void putHeader(std::vector<std::uint8_t>& pool, std::uint64_t value) {
    while (value >= 0x80) {
        pool.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    pool.push_back(std::uint8_t(value));
}

}  // namespace

// Only a type outside the Boolean, text and binary groups with a nonzero fixed width is Fixed;
// every other kind keeps width_ at 0.
ColumnValues::ColumnValues(ColumnType type, std::size_t fixedWidth) : width_(fixedWidth) {
    switch (type) {
        case ColumnType::Boolean: kind_ = Kind::Boolean; break;
        case ColumnType::Text:
        case ColumnType::Memo: kind_ = Kind::Text; break;
        case ColumnType::Binary:
        case ColumnType::Ole:
        case ColumnType::Complex: kind_ = Kind::Bytes; break;
        default: kind_ = fixedWidth ? Kind::Fixed : Kind::Bytes; break;
    }
    if (kind_ != Kind::Fixed) width_ = 0;
}

// Rows arrive in order, so crossing a multiple of 64 needs exactly one new word; new words are
// zero, so a false bit needs no write.
void ColumnValues::setBit(std::vector<std::uint64_t>& bits, std::uint32_t row, bool on) {
    if (row / 64 >= bits.size()) bits.push_back(0);
    if (on) bits[row / 64] |= std::uint64_t(1) << (row % 64);
}

void ColumnValues::appendNull() {
    switch (kind_) {
        // A null still takes width_ zero bytes, so row r's bytes stay at r * width_; its clear bit
        // marks it null.
        case Kind::Fixed:
            fixed_.resize(fixed_.size() + width_);
            setBit(bits_, rows_, false);
            break;
        // A Boolean has no null: a null is stored as false.
        case Kind::Boolean: setBit(bits_, rows_, false); break;
        default: refs_.push_back(kNull); break;
    }
    ++rows_;
}

void ColumnValues::appendBoolean(bool value) {
    setBit(bits_, rows_, value);
    ++rows_;
}

void ColumnValues::appendFixed(std::span<const std::uint8_t> bytes) {
    // A shorter input is padded with zeros and a longer one cut to width_.
    std::size_t n = std::min(bytes.size(), width_);
    fixed_.insert(fixed_.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    fixed_.resize(fixed_.size() + (width_ - n), 0);
    setBit(bits_, rows_, true);
    ++rows_;
}

void ColumnValues::appendStoredText(std::span<const std::uint8_t> stored) {
    std::size_t start = pool_.size();
    StoredText walk(stored);
    if (walk.compressed()) {
        auto one = stored.subspan(2);
        // One run of one-byte characters: they are the text, as it is.
        if (std::memchr(one.data(), 0, one.size()) == nullptr) {
            putHeader(pool_, std::uint64_t(one.size()) << 1);
            pool_.insert(pool_.end(), one.begin(), one.end());
            refs_.push_back(keep(start));
            ++rows_;
            return;
        }
        // Otherwise the text is decoded through StoredText and stored as any other text.
        std::u16string text;
        for (char16_t c; walk.next(c);) text.push_back(c);
        appendText(text);
        return;
    }
    // Uncompressed text is taken as UTF-16LE pairs; if every high byte is zero, the entry keeps
    // only the low bytes with a clear wide flag, halving its size.
    std::size_t n = stored.size() / 2;
    bool narrow = true;
    for (std::size_t i = 0; i < n && narrow; ++i) narrow = stored[2 * i + 1] == 0;
    putHeader(pool_, (std::uint64_t(n) << 1) | (narrow ? 0 : 1));
    if (narrow) {
        for (std::size_t i = 0; i < n; ++i) pool_.push_back(stored[2 * i]);
    } else {
        pool_.insert(pool_.end(), stored.begin(), stored.begin() + std::ptrdiff_t(2 * n));
    }
    refs_.push_back(keep(start));
    ++rows_;
}

void ColumnValues::appendText(std::u16string_view text) {
    std::size_t start = pool_.size();
    bool narrow = true;
    for (char16_t c : text) narrow = narrow && c <= 0xFF;
    putHeader(pool_, (std::uint64_t(text.size()) << 1) | (narrow ? 0 : 1));
    for (char16_t c : text) {
        pool_.push_back(std::uint8_t(c));
        if (!narrow) pool_.push_back(std::uint8_t(c >> 8));
    }
    refs_.push_back(keep(start));
    ++rows_;
}

void ColumnValues::appendBytes(std::span<const std::uint8_t> bytes) {
    std::size_t start = pool_.size();
    putHeader(pool_, std::uint64_t(bytes.size()) << 1);
    pool_.insert(pool_.end(), bytes.begin(), bytes.end());
    refs_.push_back(keep(start));
    ++rows_;
}

std::uint32_t ColumnValues::keep(std::size_t start) {
    // kNull marks a null reference, so pool offsets must stay below it.
    if (pool_.size() >= kNull)
        throw Error(ErrorCategory::NotSupported, "The result is too large: the values of one column exceed 4 GB.");
    auto offset = std::uint32_t(start);
    if (!interning_) return offset;
    // Judged once, when the 4096th value arrives: fewer than 1024 repeats among them ends
    // interning for this column and frees the table.
    if (kept_ == kTrialRows && repeats_ * 4 < kept_) {
        // Mostly different values: looking them up costs more than it saves.
        interning_ = false;
        slots_ = {};
        return offset;
    }
    ++kept_;
    // Grows the table to keep it at most half full of distinct entries. Slots hold offset + 1, so
    // zero marks an empty slot.
    if (slots_.empty() || (kept_ - repeats_) * 2 > slots_.size()) grow();
    const std::uint8_t* entry = pool_.data() + start;
    std::size_t length = pool_.size() - start;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashBytes(entry, length) & mask;; i = (i + 1) & mask) {
        std::uint32_t slot = slots_[i];
        if (slot == 0) {
            slots_[i] = offset + 1;
            return offset;
        }
        // An entry's header gives its length, so equal bytes over ours mean
        // the same entry.
        std::size_t other = slot - 1;
        // The earlier entry must end at or before the new one's start. On a match the new entry is
        // cut off the pool and the earlier offset is returned, so equal values share one entry.
        if (other + length <= start && std::memcmp(pool_.data() + other, entry, length) == 0) {
            pool_.resize(start);
            ++repeats_;
            return std::uint32_t(other);
        }
    }
}

// Starts at 1024 slots and doubles, keeping sizes powers of two so the mask wraps probes. Each
// entry's hash is recomputed over its header and payload, the span keep hashed.
void ColumnValues::grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    std::size_t mask = slots_.size() - 1;
    for (std::uint32_t slot : old) {
        if (!slot) continue;
        std::size_t length;
        bool wide;
        std::size_t from = payload(slot - 1, length, wide);
        std::size_t end = from + length * (wide ? 2 : 1);
        std::size_t i = hashBytes(pool_.data() + slot - 1, end - (slot - 1)) & mask;
        while (slots_[i]) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

// Drops the intern table, used only while appending, and releases spare capacity in every buffer.
void ColumnValues::finish() {
    slots_ = {};
    pool_.shrink_to_fit();
    refs_.shrink_to_fit();
    fixed_.shrink_to_fit();
    bits_.shrink_to_fit();
}

// Decodes the varint header and returns where the payload starts: for header 400 at offset o, that
// is o + 2, with length 200 and wide false.
std::size_t ColumnValues::payload(std::uint32_t offset, std::size_t& length, bool& wide) const {
    std::uint64_t header = 0;
    std::size_t at = offset;
    for (int shift = 0;; shift += 7) {
        std::uint8_t b = pool_[at++];
        header |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    wide = header & 1;
    length = std::size_t(header >> 1);
    return at;
}

bool ColumnValues::isNull(std::uint32_t row) const {
    switch (kind_) {
        // A Fixed cell is null when its presence bit is clear; a Boolean never is.
        case Kind::Fixed: return !(bits_[row / 64] & (std::uint64_t(1) << (row % 64)));
        case Kind::Boolean: return false;
        default: return refs_[row] == kNull;
    }
}

bool ColumnValues::boolean(std::uint32_t row) const {
    return kind_ == Kind::Boolean && (bits_[row / 64] & (std::uint64_t(1) << (row % 64)));
}

void ColumnValues::text(std::uint32_t row, std::u16string& out) const {
    out.clear();
    if (kind_ != Kind::Text || refs_[row] == kNull) return;
    std::size_t length;
    bool wide;
    const std::uint8_t* p = pool_.data() + payload(refs_[row], length, wide);
    out.resize(length);
    if (wide) {
        for (std::size_t i = 0; i < length; ++i) out[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    } else {
        for (std::size_t i = 0; i < length; ++i) out[i] = p[i];
    }
}

std::span<const std::uint8_t> ColumnValues::bytes(std::uint32_t row) const {
    if (kind_ != Kind::Bytes || refs_[row] == kNull) return {};
    std::size_t length;
    bool wide;
    std::size_t at = payload(refs_[row], length, wide);
    return {pool_.data() + at, length};
}

// Rebuilds the value in stored form: the fixed bytes, one 0 or 1 byte for a Boolean, the raw
// bytes, or text widened back to UTF-16LE, so narrow "Hi" yields 48 00 69 00. Returns false with
// `out` empty for a null.
bool ColumnValues::image(std::uint32_t row, std::vector<std::uint8_t>& out) const {
    out.clear();
    if (isNull(row)) return false;
    switch (kind_) {
        case Kind::Fixed: out.assign(fixed(row), fixed(row) + width_); break;
        case Kind::Boolean: out.push_back(boolean(row) ? 1 : 0); break;
        case Kind::Bytes: {
            auto b = bytes(row);
            out.assign(b.begin(), b.end());
            break;
        }
        case Kind::Text: {
            std::size_t length;
            bool wide;
            const std::uint8_t* p = pool_.data() + payload(refs_[row], length, wide);
            if (wide) {
                out.assign(p, p + 2 * length);
            } else {
                out.resize(2 * length);
                for (std::size_t i = 0; i < length; ++i) {
                    out[2 * i] = p[i];
                    out[2 * i + 1] = 0;
                }
            }
            break;
        }
    }
    return true;
}

}  // namespace jet::detail
