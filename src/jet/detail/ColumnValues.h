// One column of a result: the values of every stored row side by side, as
// compact as they allow, so that a million rows of a price list cost tens of
// megabytes and a handful of allocations.
//
// Fixed-size values sit in one array with a bit per row for null. Texts
// and other variable values go to one byte pool, each row holding the
// offset of its value: text of characters up to U+00FF at one byte per
// character, other text as UTF-16, and a text met again (the same name on
// many articles) kept once. Whether texts repeat is judged on the first
// rows; a column of unique codes soon stops looking.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/Value.h"

namespace jet::detail {

class ColumnValues {
public:
    // `fixedWidth`: bytes per value for the fixed-size types, 0 for booleans,
    // texts and other variable values.
    ColumnValues(ColumnType type, std::size_t fixedWidth);

    // Building: one call per stored row, rows in order.
    void appendNull();
    void appendBoolean(bool value);
    // Takes fixedWidth bytes: those given, cut or filled up with zeros.
    void appendFixed(std::span<const std::uint8_t> bytes);
    // A text as a row stores it: UTF-16LE, or compressed (FF FE and runs).
    void appendStoredText(std::span<const std::uint8_t> stored);
    void appendText(std::u16string_view text);
    void appendBytes(std::span<const std::uint8_t> bytes);
    // Ends building and drops what only building needed.
    void finish();

    std::size_t size() const { return rows_; }
    bool isNull(std::uint32_t row) const;
    // Booleans: the value (never null).
    bool boolean(std::uint32_t row) const;
    // Fixed-size values: fixedWidth() bytes as stored; only when not null.
    const std::uint8_t* fixed(std::uint32_t row) const { return fixed_.data() + std::size_t(row) * width_; }
    std::size_t fixedWidth() const { return width_; }
    // Texts: the value into `out`, replacing what it held; "" for null.
    void text(std::uint32_t row, std::u16string& out) const;
    // Other variable values: the bytes; empty for null.
    std::span<const std::uint8_t> bytes(std::uint32_t row) const;
    // Any value as the file compares it: text as UTF-16LE code units, other
    // values as stored, a boolean as one byte. False (and `out` empty) for null.
    bool image(std::uint32_t row, std::vector<std::uint8_t>& out) const;

private:
    enum class Kind : std::uint8_t { Fixed, Boolean, Text, Bytes };
    static constexpr std::uint32_t kNull = 0xFFFFFFFFu;

    // The pool offset of the entry just written at `start` (its header and
    // payload), or of the same entry written before.
    std::uint32_t keep(std::size_t start);
    // Where a variable entry's payload starts, and its header's values.
    std::size_t payload(std::uint32_t offset, std::size_t& length, bool& wide) const;
    void setBit(std::vector<std::uint64_t>& bits, std::uint32_t row, bool on);
    void grow();

    Kind kind_;
    std::size_t width_;
    std::uint32_t rows_ = 0;
    std::vector<std::uint8_t> fixed_;
    std::vector<std::uint64_t> bits_;    // present (fixed) or the value (boolean)
    std::vector<std::uint32_t> refs_;    // texts and bytes: pool offsets
    std::vector<std::uint8_t> pool_;
    // While building: an open-addressing set of pool offsets + 1.
    std::vector<std::uint32_t> slots_;
    std::size_t kept_ = 0, repeats_ = 0;
    bool interning_ = true;
};

}  // namespace jet::detail
