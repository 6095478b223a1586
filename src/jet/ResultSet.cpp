/*
 * Implements the ResultSet snapshot over a shared Storage. Each accessor maps a result row to its
 * stored row through Storage::stored, then reads the packed cell from Storage::rows and decodes it
 * by the column's type. Copies share one Storage, and the non-const storage() detaches a private
 * copy before any change, so removeRow on one copy leaves the others untouched. value builds a
 * full Value, while text, appendUtf8 and number read the common types directly without one.
 */
#include "jet/ResultSet.h"

#include <cstring>

#include "jet/Text.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"
#include "jet/detail/ResultSetStorage.h"

namespace jet {

ResultSet::ResultSet() : storage_(std::make_shared<Storage>()) {}
ResultSet::~ResultSet() = default;
ResultSet::ResultSet(const ResultSet&) = default;
ResultSet& ResultSet::operator=(const ResultSet&) = default;
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::ResultSet(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

// When another ResultSet still shares the storage, storage_ is replaced by a fresh copy first, so
// the caller's change is seen by this ResultSet alone; the const overload never detaches.
ResultSet::Storage& ResultSet::storage() {
    // Copies share their rows until one of them changes.
    if (storage_.use_count() > 1) storage_ = std::make_shared<Storage>(*storage_);
    return *storage_;
}
const ResultSet::Storage& ResultSet::storage() const { return *storage_; }

const std::string& ResultSet::tableName() const { return storage_->tableName; }
const std::vector<Column>& ResultSet::columns() const { return storage_->columns; }

// Linear scan in column order; if two names are equal once folded, the first wins.
int ResultSet::columnIndex(std::string_view name) const {
    const auto& cols = storage_->columns;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (equalsIgnoreAsciiCase(cols[i].name, name)) return int(i);
    }
    return -1;
}

std::size_t ResultSet::rowCount() const { return storage_->rowCount(); }
RowLocation ResultSet::location(std::size_t row) const { return storage_->location(row); }
bool ResultSet::isNull(std::size_t row, std::size_t column) const {
    return storage_->rows->isNull(storage_->stored(row), column);
}

namespace {

// Copies at most sizeof(T) bytes into a zeroed T, so a field shorter than T leaves the remaining
// bytes zero instead of being read past; bytes are taken in host order.
template <typename T>
T load(const std::uint8_t* p, std::size_t size) {
    T v{};
    std::memcpy(&v, p, std::min(sizeof(T), size));
    return v;
}

// Builds the magnitude from 32-bit words, most significant first, then writes digits by repeated
// division by ten. For scale 2 and magnitude 5, "5" is padded to "005" and the point goes before
// the last two digits: "0.05". The sign flag counts only when some digit is nonzero, so a negative
// zero prints "0.00". A field shorter than kNumericSize gives "0".
std::string numericText(const std::uint8_t* p, std::size_t size, int scale) {
    namespace f = detail::format;
    if (size < f::kNumericSize) return "0";
    unsigned __int128 mag = 0;
    for (std::size_t w = 0; w < f::kNumericMagnitudeWords; ++w)
        mag = (mag << 32) | detail::loadU32(p + f::kNumericMagnitudeOffset + 4 * w);
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(mag % 10)));
        mag /= 10;
    } while (mag);
    if (scale > 0) {
        if (digits.size() <= std::size_t(scale)) digits.insert(0, std::size_t(scale) + 1 - digits.size(), '0');
        digits.insert(digits.end() - scale, '.');
    }
    bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if ((p[f::kNumericSignOffset] & f::kNumericNegativeFlag) && !zero) digits.insert(digits.begin(), '-');
    return digits;
}

// Output byte i comes from stored byte order[i], and hyphens before output bytes 4, 6, 8 and 10
// give the 8-4-4-4-12 grouping; stored bytes 01 02 03 04 05 06 07 08 begin "{04030201-0605-0807-".
// A field under 16 bytes gives an empty string.
std::u16string guidText(const std::uint8_t* p, std::size_t size) {
    if (size < 16) return u"";
    static const char* hex = "0123456789ABCDEF";
    // The first three groups are stored little-endian, the rest as written.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::u16string s = u"{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back(u'-');
        s.push_back(char16_t(hex[p[order[i]] >> 4]));
        s.push_back(char16_t(hex[p[order[i]] & 15]));
    }
    s.push_back(u'}');
    return s;
}

}  // namespace

Value ResultSet::value(std::size_t row, std::size_t column) const {
    const Storage& s = *storage_;
    const detail::StoredRows& rows = *s.rows;
    std::uint32_t at = s.stored(row);
    Value v;
    // The type is set even for a null cell, which returns with its other fields at Value's
    // defaults.
    v.type = s.columns[column].type;
    if (rows.isNull(at, column)) return v;
    std::size_t width = rows.width(column);
    // A zero width means the column is held as variable bytes, so there is no fixed pointer and
    // the default case reads those bytes instead.
    const std::uint8_t* p = width ? rows.fixed(at, column) : nullptr;
    switch (v.type) {
        case ColumnType::Boolean:
            v.kind = Value::Kind::Boolean;
            v.boolean = rows.boolean(at, column);
            // A true Boolean also carries -1 as its integer, false 0.
            v.integer = v.boolean ? -1 : 0;
            break;
        case ColumnType::Byte: v.kind = Value::Kind::Integer; v.integer = load<std::uint8_t>(p, width); break;
        case ColumnType::Integer: v.kind = Value::Kind::Integer; v.integer = load<std::int16_t>(p, width); break;
        case ColumnType::Long: v.kind = Value::Kind::Integer; v.integer = load<std::int32_t>(p, width); break;
        case ColumnType::Currency: v.kind = Value::Kind::Currency; v.integer = load<std::int64_t>(p, width); break;
        case ColumnType::Single: v.kind = Value::Kind::Float; v.real = load<float>(p, width); break;
        case ColumnType::Double:
        case ColumnType::DateTime: v.kind = Value::Kind::Float; v.real = load<double>(p, width); break;
        case ColumnType::Text:
        case ColumnType::Memo:
            v.kind = Value::Kind::Text;
            rows.text(at, column, v.text);
            break;
        case ColumnType::Guid: v.kind = Value::Kind::Guid; v.text = guidText(p, width); break;
        case ColumnType::Numeric:
            v.kind = Value::Kind::Numeric;
            v.numeric = numericText(p, width, s.columns[column].scale);
            break;
        default: {
            v.kind = Value::Kind::Binary;
            if (p) {
                v.bytes.assign(p, p + width);
            } else {
                auto b = rows.bytes(at, column);
                v.bytes.assign(b.begin(), b.end());
            }
            break;
        }
    }
    return v;
}

std::u16string ResultSet::text(std::size_t row, std::size_t column) const {
    std::u16string out;
    text(row, column, out);
    return out;
}

void ResultSet::text(std::size_t row, std::size_t column, std::u16string& out) const {
    const Storage& s = *storage_;
    ColumnType t = s.columns[column].type;
    // Non-text columns clear `out`; clear keeps its capacity, so a caller looping over cells
    // reuses the buffer.
    if (t != ColumnType::Text && t != ColumnType::Memo) {
        out.clear();
        return;
    }
    s.rows->text(s.stored(row), column, out);
}

void ResultSet::appendUtf8(std::size_t row, std::size_t column, std::string& out) const {
    ColumnType t = storage_->columns[column].type;
    if (t == ColumnType::Text || t == ColumnType::Memo) storage_->rows->appendUtf8(storage_->stored(row), column, out);
}

double ResultSet::number(std::size_t row, std::size_t column) const {
    const Storage& s = *storage_;
    std::uint32_t at = s.stored(row);
    // The price of every row a grid paints: no Value on the way.
    switch (s.columns[column].type) {
        case ColumnType::Double:
            return s.rows->isNull(at, column) ? 0.0 : load<double>(s.rows->fixed(at, column), sizeof(double));
        case ColumnType::Long:
            return s.rows->isNull(at, column) ? 0.0 : load<std::int32_t>(s.rows->fixed(at, column), sizeof(std::int32_t));
        default: return value(row, column).toDouble();
    }
}

// storage() detaches first, so copies that shared this storage still see the row.
void ResultSet::removeRow(std::size_t row) {
    Storage& s = storage();
    s.remove(row);
}

}  // namespace jet
