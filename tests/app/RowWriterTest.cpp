// The command-line tool's row output: prices formatted without to_chars
// must read exactly as to_chars writes them, and a result written in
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
