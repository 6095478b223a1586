#include "app/RowWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace dorvak {

namespace {

// Whether any byte of `s` is below `below` or is `a` or `b`, tested eight
// bytes at a time: a text that holds none is written as it is.
bool anyByte(std::string_view s, unsigned char below, char a, char b) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t as = ones * static_cast<unsigned char>(a), bs = ones * static_cast<unsigned char>(b);
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        std::uint64_t x = w ^ as, y = w ^ bs;
        if ((((w - ones * below) & ~w) | ((x - ones) & ~x) | ((y - ones) & ~y)) & highs) return true;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) < below || s[i] == a || s[i] == b) return true;
    return false;
}

// Whether a text must go to the caller rather than be written as it is:
// for tab-separated text anything below 0x0E (tab, LF and CR among them)
// and backslashes, for CSV quotes, for JSON control characters, quotes and
// backslashes.
bool needsCare(RowWriter::Style style, std::string_view s) {
    switch (style) {
        case RowWriter::Style::TabSeparated: return anyByte(s, 0x0E, '\\', '\\');
        case RowWriter::Style::Csv: return anyByte(s, 0, '"', '"');
        case RowWriter::Style::JsonLines: return anyByte(s, 0x20, '"', '\\');
    }
    return true;
}

// A price's text worked out directly for what prices are: at most four
// decimals, well below a billion, not tiny; null for anything else.
// `plain`: never in exponent form.
char* formatPrice(char* out, double d, bool plain) {
    double a = std::fabs(d);
    if (!(a >= 1e-3 && a < 1e9)) return nullptr;
    // At this size the product is off by far less than a half, so m is the
    // number of ten-thousandths when there is such a number; and no two
    // numbers of at most four decimals read back as one double, so the
    // digits without m's trailing zeros are the shortest text that does.
    double m = std::nearbyint(a * 10000.0);
    if (m / 10000.0 != a) return nullptr;
    auto units = std::uint64_t(m);
    std::size_t decimals = 4;
    while (decimals > 0 && units % 10 == 0) {
        units /= 10;
        --decimals;
    }
    char digits[24];
    auto n = std::size_t(std::to_chars(digits, digits + sizeof digits, units).ptr - digits);
    if (decimals == 0 && !plain) {
        // Trailing zeros can make the exponent form shorter (1e+05).
        std::size_t significant = n;
        while (significant > 1 && digits[significant - 1] == '0') --significant;
        if (significant + (significant > 1 ? 1 : 0) + 4 < n) return nullptr;
    }
    if (d < 0) *out++ = '-';
    if (decimals == 0) {
        std::memcpy(out, digits, n);
        return out + n;
    }
    if (n <= decimals) {
        *out++ = '0';
        *out++ = '.';
        for (std::size_t z = n; z < decimals; ++z) *out++ = '0';
        std::memcpy(out, digits, n);
        return out + n;
    }
    std::memcpy(out, digits, n - decimals);
    out += n - decimals;
    *out++ = '.';
    std::memcpy(out, digits + n - decimals, decimals);
    return out + decimals;
}

}  // namespace

RowWriter::RowWriter(const jet::ResultSet& rows, Style style, bool withLocation, OtherCell other)
    : rows_(rows), style_(style), withLocation_(withLocation), other_(std::move(other)) {
    for (const auto& c : rows_.columns()) types_.push_back(c.type);
    if (style_ == Style::JsonLines)
        for (const auto& c : rows_.columns()) {
            std::string key;
            appendJsonString(key, c.name);
            keys_.push_back(key + ":");
        }
}

char* RowWriter::formatDouble(char* out, double d) {
    if (char* end = formatPrice(out, d, false)) return end;
    return std::to_chars(out, out + 32, d).ptr;
}

char* RowWriter::formatPlainDouble(char* out, double d) {
    if (char* end = formatPrice(out, d, true)) return end;
    const double magnitude = std::fabs(d);
    const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16);
    return plain ? std::to_chars(out, out + 340, d, std::chars_format::fixed).ptr
                 : std::to_chars(out, out + 340, d).ptr;
}

void RowWriter::appendJsonString(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void RowWriter::appendCsvQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void RowWriter::append(std::size_t from, std::size_t to, std::string& out) const {
    for (std::size_t r = from; r < to; ++r) appendRow(r, out);
}

void RowWriter::appendRow(std::size_t r, std::string& out) const {
    const bool json = style_ == Style::JsonLines, quoted = style_ != Style::TabSeparated;
    const char separator = quoted ? ',' : '\t';
    const std::string_view null = style_ == Style::TabSeparated ? "\\N" : json ? "null" : "";
    char buf[400];
    if (withLocation_) {
        auto l = rows_.location(r);
        char* at = std::to_chars(buf, buf + 16, l.page).ptr;
        *at++ = ':';
        at = std::to_chars(at, at + 8, l.row).ptr;
        *at++ = '\t';
        out.append(buf, at);
    }
    if (json) out += '{';
    for (std::size_t c = 0; c < types_.size(); ++c) {
        if (c) out += separator;
        if (json) out += keys_[c];
        if (rows_.isNull(r, c)) {
            out += null;
            continue;
        }
        switch (types_[c]) {
            case jet::ColumnType::Byte:
            case jet::ColumnType::Integer:
            case jet::ColumnType::Long:
                out.append(buf, std::to_chars(buf, buf + 24, std::int64_t(rows_.number(r, c))).ptr);
                continue;
            case jet::ColumnType::Double: {
                double d = rows_.number(r, c);
                if (!quoted) {
                    out.append(buf, formatDouble(buf, d));
                    continue;
                }
                // JSON has no infinity nor NaN: the caller words them.
                if (!std::isfinite(d)) break;
                out.append(buf, formatPlainDouble(buf, d));
                continue;
            }
            case jet::ColumnType::Text:
            case jet::ColumnType::Memo: {
                std::size_t at = out.size();
                if (quoted) out += '"';
                std::size_t text = out.size();
                rows_.appendUtf8(r, c, out);
                if (!needsCare(style_, std::string_view(out).substr(text))) {
                    if (quoted) out += '"';
                    continue;
                }
                out.resize(at);
                break;
            }
            default: break;
        }
        other_(out, r, c);
    }
    if (json) out += '}';
    out += '\n';
}

void RowWriter::write(std::FILE* file) const {
    constexpr std::size_t kStretch = 16384;
    std::string mine, theirs;
    for (std::size_t from = 0; from < rows_.rowCount(); from += 2 * kStretch) {
        std::size_t middle = std::min(rows_.rowCount(), from + kStretch);
        std::size_t to = std::min(rows_.rowCount(), middle + kStretch);
        theirs.clear();
        std::thread other;
        if (middle < to) other = std::thread([&] { append(middle, to, theirs); });
        mine.clear();
        append(from, middle, mine);
        if (other.joinable()) other.join();
        std::fwrite(mine.data(), 1, mine.size(), file);
        std::fwrite(theirs.data(), 1, theirs.size(), file);
    }
}

}  // namespace dorvak
