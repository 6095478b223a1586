// The command-line tool's row output: prices formatted without to_chars
// must read exactly as to_chars writes them, texts written as they are only
// where no format would spell them otherwise, and a result written in
// stretches on two threads must come out whole and in order.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include "app/RowWriter.h"
#include "jet/Database.h"
#include "jet/detail/ResultSetStorage.h"
#include "jet/detail/StoredRows.h"

namespace {

std::string fast(double d) {
    char buf[64];
    return std::string(buf, dorvak::RowWriter::formatDouble(buf, d));
}

std::string shortest(double d) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

TEST(RowWriter, WritesEveryDoubleAsToCharsDoes) {
    // Where the quick path begins and ends, exponents that beat fixed
    // notation, values that only almost have few decimals.
    for (double d : {0.0, -0.0, 1e-3, 0.001, 0.0005, 0.00099999, 0.0012, 0.5, 1.0, 2.675, 1.005, 0.125, 9.99,
                     0.30000000000000004, 10000.0, 100000.0, 120000.0, 1e5, 1e6, 999999999.9999, 1e9, 1e12, 1e18,
                     -1234.567, 1234567.891, 99999.99995, 7972.37, 0.52, 3.0e-5, 1.0 / 3, 2.0 / 3, 1e300,
                     std::nextafter(2.675, 3.0), std::nextafter(100.0, 0.0)})
        EXPECT_EQ(fast(d), shortest(d)) << d;
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 200000; ++i) {
        int decimals = int(random() % 6);
        double d = double(random() % 100000000) / std::pow(10.0, decimals);
        for (double v : {d, -d, d * std::pow(10.0, int(random() % 12) - 4), std::nextafter(d, 1e300)})
            ASSERT_EQ(fast(v), shortest(v)) << v;
    }
}

std::string plain(double d) {
    char buf[400];
    return std::string(buf, dorvak::RowWriter::formatPlainDouble(buf, d));
}

// As export's CSV and JSON write a double: fixed notation where it is not
// too long, else the shortest form.
std::string plainToChars(double d) {
    char buf[400];
    const double m = std::fabs(d);
    const bool fixed = m == 0 || (m >= 1e-5 && m < 1e16);
    return std::string(buf, (fixed ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                                   : std::to_chars(buf, buf + sizeof buf, d))
                                .ptr);
}

TEST(RowWriter, WritesEveryPlainDoubleAsToCharsInFixedNotationDoes) {
    for (double d : {0.0, -0.0, 1e-3, 0.0005, 0.5, 2.675, 10000.0, 100000.0, 1e5, 1e9, 1e12, 1e15, 9.99e15, 1e16,
                     1e-5, 9e-6, 1e300, -1234.567, 0.30000000000000004, 1.0 / 3, std::nextafter(100.0, 0.0)})
        EXPECT_EQ(plain(d), plainToChars(d)) << d;
    std::mt19937_64 random(20261213);
    for (int i = 0; i < 200000; ++i) {
        int decimals = int(random() % 6);
        double d = double(random() % 100000000) / std::pow(10.0, decimals);
        for (double v : {d, -d, d * std::pow(10.0, int(random() % 12) - 4), std::nextafter(d, 1e300)})
            ASSERT_EQ(plain(v), plainToChars(v)) << v;
    }
}

// Each format's own spelling of a text, as the callers of the writer spell
// the texts it hands them.
std::string spelled(dorvak::RowWriter::Style style, const std::string& s) {
    std::string out;
    switch (style) {
        case dorvak::RowWriter::Style::TabSeparated:
            for (char c : s) {
                switch (c) {
                    case '\\': out += "\\\\"; break;
                    case '\t': out += "\\t"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    default: out += c;
                }
            }
            return out;
        case dorvak::RowWriter::Style::Csv: dorvak::RowWriter::appendCsvQuoted(out, s); return out;
        case dorvak::RowWriter::Style::JsonLines: dorvak::RowWriter::appendJsonString(out, s); return out;
    }
    return out;
}

// A text holding one character of each code up to U+00FF: the writer may
// write it as it is only where the format spells it so; any other it must
// hand to its caller.
TEST(RowWriter, WritesATextAsItIsOnlyWhereTheFormatSpellsItSo) {
    auto storage = std::make_shared<jet::ResultSet::Storage>();
    storage->tableName = "T";
    jet::Column column;
    column.name = "A";
    column.type = jet::ColumnType::Text;
    column.length = 510;
    storage->columns = {column};
    auto rows = std::make_shared<jet::detail::StoredRows>(
        std::vector<jet::detail::StoredRows::Shape>{{jet::ColumnType::Text, 0, 255}});
    std::vector<std::string> texts;
    for (char16_t c = 1; c <= 0xFF; ++c) {
        std::u16string text = u"ab";
        text.insert(text.begin() + 1, c);
        rows->addRow({1, std::uint16_t(c)});
        rows->setText(0, text);
        std::string utf8 = "a";
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
        texts.push_back(utf8 + "b");
    }
    std::vector<std::uint32_t> order(texts.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    rows->finish(order);
    storage->count = rows->size();
    storage->rows = rows;
    const jet::ResultSet result(storage);
    using Style = dorvak::RowWriter::Style;
    for (Style style : {Style::TabSeparated, Style::Csv, Style::JsonLines}) {
        const std::string prefix = style == Style::JsonLines ? "{\"A\":" : "";
        const std::string suffix = style == Style::JsonLines ? "}\n" : "\n";
        dorvak::RowWriter writer(result, style, false,
                                 [](std::string& out, std::size_t, std::size_t) { out += "<caller>"; });
        std::size_t asItIs = 0;
        for (std::size_t r = 0; r < texts.size(); ++r) {
            std::string line;
            writer.appendRow(r, line);
            if (line == prefix + "<caller>" + suffix) continue;
            ++asItIs;
            EXPECT_EQ(line, prefix + spelled(style, texts[r]) + suffix)
                << "style " << int(style) << ", U+" << std::hex << r + 1;
        }
        EXPECT_GT(asItIs, 200u) << "style " << int(style);
    }
}

TEST(RowWriter, WritesEveryRowOnceInOrder) {
    std::string path = std::filesystem::temp_directory_path() / ("dorvak-rows-" + std::to_string(::getpid()) + ".mdb");
    std::string unpack = "gunzip -c '" + std::string(DORVAK_TEST_DATA) + "/big/Dorvak-100k.mdb.gz' > '" + path + "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0);
    auto db = jet::Database::open(path);
    auto rows = db->execute("select * from Dorvak where SIFRA like ?", {u"%"});
    std::filesystem::remove(path);
    ASSERT_GT(rows.rowCount(), 16384u * 2);  // written in several stretches
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    dorvak::RowWriter(rows, true, [](std::string& o, std::size_t r, std::size_t c) {
        o += "<" + std::to_string(r) + "," + std::to_string(c) + ">";
    }).write(out);
    std::fclose(out);
    std::string written(text, size);
    std::free(text);
    std::size_t lines = 0, at = 0;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        auto l = rows.location(r);
        std::string start = std::to_string(l.page) + ":" + std::to_string(l.row) + "\t";
        ASSERT_EQ(written.compare(at, start.size(), start), 0) << "row " << r;
        at = written.find('\n', at) + 1;
        ++lines;
    }
    EXPECT_EQ(at, written.size());
    EXPECT_EQ(lines, rows.rowCount());
}

}  // namespace
