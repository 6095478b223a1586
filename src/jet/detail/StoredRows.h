// The rows of a result as they were read: one fixed-size record per row and
// a byte pool per variable column, so that a million rows of a price list
// cost tens of megabytes and a handful of allocations, and a row's values
// lie together however the result orders its rows.
//
// A record holds the row's location, a bit per column (present, or a
// boolean's value), the fixed-size values as stored, short texts (a code,
// a unit) in place at one byte per character, and for every other text or
// variable value its offset in the column's pool. A pool entry is a length
// header and the value: text of characters up to U+00FF at one byte per
// character, other text as UTF-16. A text met again (the same name on many
// articles) is kept once; whether a column's texts repeat is judged on its
// first rows, so a column of unique values soon stops looking.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/ResultSet.h"

namespace jet::detail {

class StoredRows {
public:
    // One column: its type; for numbers, dates and GUIDs the bytes of every
    // value; for texts the characters they are declared to hold at most
    // (0 for memos), which decides whether they are kept in place.
    struct Shape {
        ColumnType type;
        std::size_t width = 0;
        std::size_t characters = 0;
    };
    explicit StoredRows(const std::vector<Shape>& columns);
    StoredRows(StoredRows&&) noexcept;
    StoredRows& operator=(StoredRows&&) noexcept;
    ~StoredRows();

    // Room for `rows` rows, when their number is known beforehand.
    void reserve(std::size_t rows) {
        if (rows > capacity_) grow(rows);
    }
    // Building: a new row, then a call for each column that is not null.
    void addRow(RowLocation location);
    void setBoolean(std::size_t column, bool value);
    // Takes the column's width in bytes: those given, cut or filled with zeros.
    void setFixed(std::size_t column, std::span<const std::uint8_t> bytes);
    // A text as a row stores it: UTF-16LE, or compressed (FF FE and runs).
    void setStoredText(std::size_t column, std::span<const std::uint8_t> stored);
    void setText(std::size_t column, std::u16string_view text);
    void setBytes(std::size_t column, std::span<const std::uint8_t> bytes);
    // Ends building: puts the rows in the order `order` names them (row i
    // becomes what was row order[i]; every row named once), so that reading
    // the result from start to end reads memory from start to end, and
    // drops what only building needed.
    void finish(const std::vector<std::uint32_t>& order);

    std::size_t size() const { return rows_; }
    std::size_t columnCount() const { return columns_.size(); }
    // Fixed-size values: bytes per value; 0 for other columns.
    std::size_t width(std::size_t column) const { return columns_[column].kind == Kind::Fixed ? columns_[column].width : 0; }
    RowLocation location(std::uint32_t row) const {
        std::uint32_t packed;
        std::memcpy(&packed, record(row), 4);
        return RowLocation{packed >> 8, static_cast<std::uint16_t>(packed & 0xFF)};
    }
    bool isNull(std::uint32_t row, std::size_t column) const {
        return columns_[column].kind != Kind::Boolean && !bit(row, column);
    }
    // Booleans: the value (never null).
    bool boolean(std::uint32_t row, std::size_t column) const {
        return columns_[column].kind == Kind::Boolean && bit(row, column);
    }
    // Fixed-size values: width() bytes as stored; only when not null.
    const std::uint8_t* fixed(std::uint32_t row, std::size_t column) const {
        return record(row) + columns_[column].offset;
    }
    // Texts: the value into `out`, replacing what it held; "" for null.
    void text(std::uint32_t row, std::size_t column, std::u16string& out) const;
    // Texts: the value as UTF-8 appended to `out`; nothing for null.
    void appendUtf8(std::uint32_t row, std::size_t column, std::string& out) const;
    // Other variable values: the bytes; empty for null.
    std::span<const std::uint8_t> bytes(std::uint32_t row, std::size_t column) const;
    // Any value as the file compares it: text as UTF-16LE code units, other
    // values as stored, a boolean as one byte. False (and `out` empty) for null.
    bool image(std::uint32_t row, std::size_t column, std::vector<std::uint8_t>& out) const;

private:
    enum class Kind : std::uint8_t { Fixed, Boolean, ShortText, Text, Bytes };
    struct Column {
        Kind kind;
        std::size_t width;   // fixed values; short texts: characters held in place
        std::size_t offset;  // in the record
        std::size_t pool;    // texts and bytes: which pool
    };
    struct Pool;

    const std::uint8_t* record(std::uint32_t row) const { return records_.get() + std::size_t(row) * recordSize_; }
    bool bit(std::uint32_t row, std::size_t column) const {
        return record(row)[bitsOffset_ + column / 8] & (1u << (column % 8));
    }
    std::uint8_t* last() { return records_.get() + std::size_t(rows_ - 1) * recordSize_; }
    void grow(std::size_t rows);
    void setPresent(std::size_t column) { last()[bitsOffset_ + column / 8] |= std::uint8_t(1u << (column % 8)); }
    // Where the column's next pool entry (a header and a value) is written.
    std::vector<std::uint8_t>& entryTarget(std::size_t column);
    // The entry just written there from `start` is the row's value: kept in
    // the pool, or found there, and its offset recorded in the row.
    void keep(std::size_t column, std::size_t start);
    // Settles the column's waiting texts (see Pool).
    void settle(Pool& pool, const Column& column);
    // Where the pool entry at `offset` has its value; its length and width.
    static std::size_t payload(const std::uint8_t* pool, std::uint32_t offset, std::size_t& length, bool& wide);
    // The pool entry of a text or bytes value (also a short text kept in
    // its pool); false when the short text lies in the record.
    bool pooled(std::uint32_t row, std::size_t column, const std::uint8_t*& value, std::size_t& length,
                bool& wide) const;

    std::vector<Column> columns_;
    std::size_t recordSize_ = 0;
    std::size_t bitsOffset_ = 0;
    std::size_t bitBytes_ = 0;
    std::uint32_t rows_ = 0;
    // Not zeroed: a record's bytes count only where its bits say a value is.
    std::unique_ptr<std::uint8_t[]> records_;
    std::size_t capacity_ = 0;  // rows
    std::vector<Pool> pools_;
};

}  // namespace jet::detail
