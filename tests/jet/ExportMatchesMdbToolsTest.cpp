// dorvak-db export against Debian's mdb-export, table by table: two
// independent readers of the format must see the same rows and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string kTool = std::string(DORVAK_BINARY_DIR) + "/src/app/dorvak-db";

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << command;
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    // std::getline drops the empty field after a trailing separator, so "a\t" would give only
    // {"a"}. For tabs, an empty field is appended to give {"a",""} and keep the column count. A
    // trailing newline yields no extra line.
    if (!s.empty() && s.back() == sep && sep == '\t') out.emplace_back();
    return out;
}

// What mdb-export cannot show, folded the same way on both sides: it prints
// an empty text as NULL, a date before 1900 as "1900-01-00", and a character
// outside the Basic Multilingual Plane as "??".
std::string normalise(const std::string& field) {
    // An empty field becomes the same \N marker that mdb-export is told to print for NULL. This
    // way an empty text and a NULL compare equal.
    if (field.empty()) return "\\N";
    // A 19-character "YYYY-MM-DDTHH:MM:SS" value has fixed width, so string order is date order.
    // For example, "1899-12-31T00:00:00" sorts below "1900-01-01" and is folded to one marker on
    // both sides.
    if (field.size() == 19 && field[4] == '-' && field[10] == 'T' && field < "1900-01-01") return "<before 1900>";
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if ((static_cast<unsigned char>(field[i]) >> 3) == 30) {
            out += "??";
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isNumber(const std::string& s, double& d) {
    char* end;
    d = std::strtod(s.c_str(), &end);
    // This is true only when strtod consumed the whole non-empty string. So "12abc" and "" are not
    // numbers.
    return !s.empty() && *end == 0;
}

// A row as normalised fields, numbers in one spelling, to line the two outputs up.
std::string sortKey(const std::vector<std::string>& fields) {
    std::string key;
    for (const auto& f : fields) {
        double d;
        char buf[32];
        if (isNumber(f, d)) {
            // One spelling for equal values: 1, 1.0 and 1e0 all become "1.000000e+00".
            std::snprintf(buf, sizeof buf, "%.6e", d);
            key += buf;
        } else {
            key += f;
        }
        key += '\t';
    }
    return key;
}

// The two tools spell numbers and binary data differently; compare values.
bool sameField(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) return true;
    double a, b;
    // The tolerance is relative, with a floor of 1.0. For 1000 against 1000.0005, the gap of
    // 0.0005 is within 0.001. Near zero, the allowed gap is 1e-6.
    if (isNumber(ours, a) && isNumber(theirs, b)) return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
    // Equal length plus case-insensitive bytes accepts hex spelled in upper case by one tool and
    // lower case by the other.
    return ours.size() == theirs.size() &&
           std::equal(ours.begin(), ours.end(), theirs.begin(),
                      [](char x, char y) { return std::toupper(x) == std::toupper(y); });
}

using Row = std::vector<std::string>;

std::vector<Row> rows(const std::vector<std::string>& lines) {
    std::vector<Row> out;
    // Starts at 1 because the first line is the header, which is compared separately.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        Row r = split(lines[i], '\t');
        for (auto& f : r) f = normalise(f);
        out.push_back(std::move(r));
    }
    // Both sides are sorted by the same key, so the i-th rows of a and b describe the same record
    // whatever order each tool emitted. The key is rebuilt on every comparison.
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return sortKey(a) < sortKey(b); });
    return out;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

void compareTable(const std::string& file, const std::string& table) {
    SCOPED_TRACE(file + " / " + table);
    auto ours = split(run(kTool + " export " + quote(file) + " " + quote(table)), '\n');
    // This asks for tab-separated, unquoted output, with NULL as \N, binary as hex and dates in
    // the T-separated layout that normalise recognises.
    auto theirs = split(run("mdb-export -d '\t' -Q -e -0 '\\N' -b hex -T '%Y-%m-%dT%H:%M:%S' " + quote(file) + " " +
                            quote(table)),
                        '\n');
    ASSERT_FALSE(ours.empty());
    // Equal line counts are required before pairing rows by index, or b[i] could run past its end.
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(ours[0], theirs[0]) << "header";
    // mdb-export walks moved rows where they moved to; order is not the point here.
    auto a = rows(ours), b = rows(theirs);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool same = a[i].size() == b[i].size();
        for (std::size_t k = 0; same && k < a[i].size(); ++k) same = sameField(a[i][k], b[i][k]);
        // Every mismatch is counted, but only the first three are printed.
        if (!same && ++mismatches <= 3)
            ADD_FAILURE() << "ours:   " << sortKey(a[i]) << "\ntheirs: " << sortKey(b[i]);
    }
    EXPECT_EQ(mismatches, 0u);
}

class ExportMatchesMdbTools : public testing::TestWithParam<std::string> {};

TEST_P(ExportMatchesMdbTools, ForEveryUserTable) {
    namespace fs = std::filesystem;
    // The directory is named after the process id, so concurrent test processes do not share
    // files.
    fs::path dir = fs::temp_directory_path() / ("dorvak-export-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string file = (dir / fs::path(GetParam()).filename()).string();
    if (file.ends_with(".gz")) {
        // Drops ".gz" so the decompressed copy gets the plain .mdb name.
        file.resize(file.size() - 3);
        run("gunzip -c " + quote((fs::path(DORVAK_TEST_DATA) / GetParam()).string()) + " > " + quote(file));
    } else {
        fs::copy_file(fs::path(DORVAK_TEST_DATA) / GetParam(), file, fs::copy_options::overwrite_existing);
    }
    auto tables = split(run(kTool + " tables " + quote(file)), '\n');
    auto theirs = split(run("mdb-tables -1 " + quote(file)), '\n');
    // Both table lists must agree, in order, before the tables are compared one by one.
    EXPECT_EQ(tables, theirs);
    for (const auto& t : tables) compareTable(file, t);
    fs::remove_all(dir);
}

std::vector<std::string> fixtures() {
    std::vector<std::string> out;
    for (const char* dir : {"demo", "edge", "types", "relations", "access"}) {
        std::filesystem::path d = std::filesystem::path(DORVAK_TEST_DATA) / dir;
        // Fixture directories that do not exist are skipped rather than failing.
        if (!std::filesystem::exists(d)) continue;
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            auto name = e.path().filename().string();
            // Access 97 and 2007 files are refused by design; see the open tests.
            bool packed = std::string(dir) == "access" && name.ends_with(".mdb.gz");
            if ((e.path().extension() != ".mdb" && !packed) || name == "testV1997.mdb") continue;
            out.push_back(std::string(dir) + "/" + name);
        }
    }
    // directory_iterator order is unspecified; sorting keeps the test names and their order
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportMatchesMdbTools, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             // gtest names allow only letters, digits and underscores, so
                             // "edge/Dorvak.mdb" becomes "edge_Dorvak_mdb".
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
