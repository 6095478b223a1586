#include "app/RowWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace dorvak {

namespace {

// Whether a text needs escaping: a backslash, or a byte below 0x0E (tab,
// LF and CR among them), tested eight bytes at a time.
bool needsEscape(std::string_view s) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        std::uint64_t below = (w - ones * 0x0E) & ~w & highs;
        std::uint64_t slash = w ^ (ones * '\\');
        if (below | ((slash - ones) & ~slash & highs)) return true;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) < 0x0E || s[i] == '\\') return true;
    return false;
}

}  // namespace

RowWriter::RowWriter(const jet::ResultSet& rows, bool withLocation, OtherCell other)
    : rows_(rows), withLocation_(withLocation), other_(std::move(other)) {}

char* RowWriter::formatDouble(char* out, double d) {
    // Worked out directly for what prices are: a few decimals, well below a
    // billion, not tiny. Anything else is left to to_chars.
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
    double a = std::fabs(d);
    if (a >= 1e-3 && a < 1e9) {
        for (int k = 0; k <= 4; ++k) {
            double m = std::nearbyint(a * kScale[k]);
            // Decimals are tried fewest first, and at this size no two
            // numbers of k decimals read back as one double: the first
            // that reads back is the shortest text.
            if (m / kScale[k] != a) continue;
            char digits[24];
            auto n = std::size_t(std::to_chars(digits, digits + sizeof digits, std::uint64_t(m)).ptr - digits);
            if (k == 0) {
                // Trailing zeros can make the exponent form shorter (1e+05).
                std::size_t significant = n;
                while (significant > 1 && digits[significant - 1] == '0') --significant;
                if (significant + (significant > 1 ? 1 : 0) + 4 < n) break;
            }
            if (d < 0) *out++ = '-';
            auto decimals = std::size_t(k);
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
    }
    return std::to_chars(out, out + 32, d).ptr;
}

void RowWriter::format(std::size_t from, std::size_t to, std::string& out) const {
    const std::size_t columns = rows_.columns().size();
    std::vector<jet::ColumnType> types;
    for (const auto& c : rows_.columns()) types.push_back(c.type);
    char buf[64];
    for (std::size_t r = from; r < to; ++r) {
        if (withLocation_) {
            auto l = rows_.location(r);
            char* at = std::to_chars(buf, buf + 16, l.page).ptr;
            *at++ = ':';
            at = std::to_chars(at, at + 8, l.row).ptr;
            *at++ = '\t';
            out.append(buf, at);
        }
        for (std::size_t c = 0; c < columns; ++c) {
            if (c) out += '\t';
            if (rows_.isNull(r, c)) {
                out += "\\N";
                continue;
            }
            switch (types[c]) {
                case jet::ColumnType::Byte:
                case jet::ColumnType::Integer:
                case jet::ColumnType::Long:
                    out.append(buf, std::to_chars(buf, buf + 24, std::int64_t(rows_.number(r, c))).ptr);
                    continue;
                case jet::ColumnType::Double: out.append(buf, formatDouble(buf, rows_.number(r, c))); continue;
                case jet::ColumnType::Text:
                case jet::ColumnType::Memo: {
                    std::size_t at = out.size();
                    rows_.appendUtf8(r, c, out);
                    if (!needsEscape(std::string_view(out).substr(at))) continue;
                    out.resize(at);
                    break;
                }
                default: break;
            }
            other_(out, r, c);
        }
        out += '\n';
    }
}

void RowWriter::write(std::FILE* file) const {
    constexpr std::size_t kStretch = 16384;
    std::string mine, theirs;
    for (std::size_t from = 0; from < rows_.rowCount(); from += 2 * kStretch) {
        std::size_t middle = std::min(rows_.rowCount(), from + kStretch);
        std::size_t to = std::min(rows_.rowCount(), middle + kStretch);
        theirs.clear();
        std::thread other;
        if (middle < to) other = std::thread([&] { format(middle, to, theirs); });
        mine.clear();
        format(from, middle, mine);
        if (other.joinable()) other.join();
        std::fwrite(mine.data(), 1, mine.size(), file);
        std::fwrite(theirs.data(), 1, theirs.size(), file);
    }
}

}  // namespace dorvak
