// A search text of plain characters is answered from the index on the
// searched column: the rows and their order must be the scan's for every
// text, and the search must read the pages it needs, each once, and no
// others.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Text.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Format.h"
#include "jet/detail/MemoryPageFile.h"
#include "jet/detail/UsageMap.h"

namespace {

namespace f = jet::detail::format;
using jet::detail::DatabaseImpl;
using Bytes = std::vector<std::uint8_t>;

std::string utf8(const std::u16string& s) { return jet::utf16ToUtf8(s); }

// A memory file that records the pages each read touches.
class CountingFile : public jet::detail::MemoryPageFile {
public:
    using MemoryPageFile::MemoryPageFile;
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        for (std::uint64_t p = offset / f::kPageSize; p < (offset + out.size() + f::kPageSize - 1) / f::kPageSize; ++p)
            ++reads[std::uint32_t(p)];
        MemoryPageFile::read(offset, out);
    }
    std::map<std::uint32_t, int> reads;
};

struct Target {
    std::string file;
    std::string table;
    std::string column;
};

// Every text column that an index of a user table starts with, in every
// fixture that has one.
std::vector<Target> indexedTextColumns(const std::string& name, const std::string& path) {
    std::vector<Target> out;
    std::unique_ptr<jet::Database> db;
    try {
        db = jet::Database::open(path);
    } catch (const jet::Error&) {
        return out;  // Access 97 and ACE files
    }
    auto& impl = dynamic_cast<DatabaseImpl&>(*db);
    impl.pager().refresh();
    for (const auto& e : impl.catalog()) {
        if (e.type != f::kObjectTypeTable || e.systemTable()) continue;
        auto t = impl.table(e.name);
        std::set<std::string> seen;
        for (const auto& li : t.logicalIndexes) {
            const auto& pi = t.physicalIndexes[li.physical];
            for (const auto& c : t.columns)
                if (!pi.columns.empty() && c.number == pi.columns[0].columnNumber &&
                    (c.column.type == jet::ColumnType::Text || c.column.type == jet::ColumnType::Memo) &&
                    seen.insert(c.column.name).second)
                    out.push_back({name, t.name, c.column.name});
        }
    }
    return out;
}

// The texts to search for: beginnings of the stored codes, in other
// letter case and with other accents, behind spaces, with hyphens and
// apostrophes put in, digits changed, longer than any code, and texts
// before and after every key.
std::vector<std::u16string> prefixesFor(const std::vector<std::u16string>& values, std::size_t samples,
                                        std::size_t limit) {
    std::set<std::u16string> out;
    auto add = [&](std::u16string p) {
        // Pattern characters make it a pattern: the scan's, both ways.
        if (p.find_first_of(u"%_[") == std::u16string::npos) out.insert(std::move(p));
    };
    const std::pair<char16_t, char16_t> accents[] = {{u'C', u'\u010C'}, {u'c', u'\u0107'}, {u'S', u'\u0160'},
                                                     {u'Z', u'\u017E'}, {u'D', u'\u0110'}, {u'A', u'\u00C4'},
                                                     {u'O', u'\u00F6'}, {u'E', u'\u00C9'}, {u'U', u'\u00DC'}};
    std::size_t step = std::max<std::size_t>(1, values.size() / std::max<std::size_t>(1, samples));
    for (std::size_t i = 0; i < values.size(); i = i + step < values.size() || i + 1 == values.size() ? i + step : values.size() - 1) {
        const std::u16string& v = values[i];
        for (std::size_t n = 1; n <= v.size() + 1; ++n) {
            std::u16string p = v.substr(0, n);
            if (p.empty()) continue;
            add(p);
            if (n > 4 && n % 3) continue;  // the variants on a few lengths only
            std::u16string lower = p, upper = p, swapped = p;
            for (auto& c : lower) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            for (auto& c : upper) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
            for (std::size_t k = 0; k < swapped.size(); k += 2) swapped[k] = k < lower.size() ? lower[k] : swapped[k];
            add(lower);
            add(upper);
            add(swapped);
            for (auto [plain, accented] : accents) {
                std::u16string a = p, b = p;
                std::replace(a.begin(), a.end(), plain, accented);
                std::replace(b.begin(), b.end(), accented, plain);
                add(a);
                add(b);
            }
            add(u"  " + p);
            add(u" " + p);
            add(p + u" ");
            add(p + u"-");
            add(p.substr(0, 1) + u"-" + p.substr(1));
            add(p.substr(0, 1) + u"'" + p.substr(1));
            add(u"-" + p);
            std::u16string digit = p;
            for (auto& c : digit)
                if (c >= u'0' && c <= u'9') c = c == u'9' ? u'0' : char16_t(c + 1);
            add(digit);
        }
        add(v + u"ZZZZZZZZZZ");
        add(v + std::u16string(300, u'x'));
    }
    for (const char16_t* p : {u"", u" ", u"   ", u"-", u"'", u"--", u"0", u"00", u"9", u"99999", u"A", u"a", u"Z",
                              u"ZZZZZZ", u"zzzz", u"~", u"~~~", u"\u00FF", u"\u00FF\u00FF", u"\u017D", u"\u017E\u017E",
                              u"\u00C4", u"\u0131", u"I\u0131", u"!", u"\u0416", u"\u0001", u"\u00A0"})
        add(p);
    // Evenly through the sorted texts when there are more than the scans
    // can afford.
    std::vector<std::u16string> all(out.begin(), out.end()), kept;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all.size() <= limit || i * limit / all.size() != (i + 1) * limit / all.size()) kept.push_back(all[i]);
    return kept;
}

// The same text with its first wrappable character written as a
// one-character list: a pattern, so the scan and the general matcher
// answer it, in the index's order.
std::u16string scanPattern(const std::u16string& p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] != u']' && p[i] != u'!')
            return p.substr(0, i) + u"[" + p.substr(i, 1) + u"]" + p.substr(i + 1) + u"%";
    return {};
}

TEST(IndexSeek, FindsTheRowsOfTheScanInTheSameOrderForEveryText) {
    jettest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(jettest::fixture("")))
        if (e.path().extension() == ".mdb") {
            std::string name = std::filesystem::relative(e.path(), jettest::fixture("")).string();
            std::string as = name;
            std::replace(as.begin(), as.end(), '/', '-');
            files.emplace_back(name, dir.copy(name, as));
        }
    files.emplace_back("big/Dorvak-100k.mdb.gz", dir.copy("big/Dorvak-100k.mdb.gz", "big.mdb"));
    std::sort(files.begin(), files.end());
    std::size_t searched = 0, columns = 0;
    for (const auto& [name, path] : files) {
        for (const Target& t : indexedTextColumns(name, path)) {
            auto db = jet::Database::open(path);
            auto all = db->readTable(t.table);
            int column = all.columnIndex(t.column);
            std::vector<std::u16string> values;
            for (std::size_t r = 0; r < all.rowCount(); ++r)
                if (!all.isNull(r, std::size_t(column))) values.push_back(all.text(r, std::size_t(column)));
            std::sort(values.begin(), values.end());
            // Fewer texts where each scan is long.
            std::size_t samples = values.size() > 20000 ? 40 : values.size() > 1000 ? 200 : values.size();
            std::size_t limit = values.size() > 20000 ? 80 : values.size() > 1000 ? 1500 : 5000;
            std::string statement = "select * from [" + t.table + "] where [" + t.column + "] like ?";
            ++columns;
            for (const auto& prefix : prefixesFor(values, samples, limit)) {
                std::u16string oracle = scanPattern(prefix);
                if (oracle.empty()) continue;
                auto sought = db->execute(statement, {prefix + u"%"});
                auto scanned = db->execute(statement, {oracle});
                ++searched;
                ASSERT_EQ(sought.rowCount(), scanned.rowCount())
                    << name << " " << t.table << "." << t.column << " '" << utf8(prefix) << "'";
                for (std::size_t i = 0; i < sought.rowCount(); ++i)
                    ASSERT_EQ(sought.location(i), scanned.location(i))
                        << name << " " << t.table << "." << t.column << " '" << utf8(prefix) << "' row " << i;
            }
        }
    }
    EXPECT_GE(columns, 20u);
    EXPECT_GT(searched, 5000u);
    std::cout << searched << " texts on " << columns << " indexed columns\n";
}

struct Reads {
    std::map<std::uint32_t, int> pages;
    std::size_t rows = 0;
};

// Reads made by one search of `bytes` (after the file is open).
Reads readsOf(const Bytes& bytes, const std::u16string& pattern) {
    auto file = std::make_unique<CountingFile>(bytes);
    CountingFile& counting = *file;
    DatabaseImpl db("/nonexistent/Dorvak.mdb", std::move(file));
    counting.reads.clear();
    Reads r;
    r.rows = db.execute("select * from Dorvak where SIFRA like ?", {pattern}).rowCount();
    r.pages = counting.reads;
    return r;
}

struct Layout {
    std::set<std::uint32_t> data, sifra, naziv;
};

Layout layoutOf(const Bytes& bytes) {
    DatabaseImpl db("/nonexistent/Dorvak.mdb", std::make_unique<jet::detail::MemoryPageFile>(bytes));
    db.pager().refresh();
    auto t = db.table("Dorvak");
    Layout l;
    for (auto p : db.dataPages(t)) l.data.insert(p);
    for (const auto& li : t.logicalIndexes) {
        const auto& ix = t.physicalIndexes[li.physical];
        auto pages = jet::detail::usageMapPages(db.pager(), ix.usedPagesPointer);
        (li.name == "NAZIV" ? l.naziv : l.sifra).insert(pages.begin(), pages.end());
    }
    return l;
}

std::size_t countIn(const Reads& r, const std::set<std::uint32_t>& pages) {
    std::size_t n = 0;
    for (const auto& [p, times] : r.pages) n += pages.count(p);
    return n;
}

TEST(IndexSeek, ReadsTheIndexRangeAndTheMatchingRowsPagesOnce) {
    const Bytes demo = jettest::fixtureBytes("demo/Dorvak.mdb");
    const Layout l = layoutOf(demo);
    ASSERT_EQ(l.data.size(), 121u);
    Reads sought = readsOf(demo, u"TRW GDB%");
    ASSERT_EQ(sought.rows, 11u);
    for (const auto& [p, times] : sought.pages) EXPECT_EQ(times, 1) << "page " << p << " read " << times << " times";
    EXPECT_LE(countIn(sought, l.data), 11u);
    EXPECT_LE(countIn(sought, l.sifra), 3u);  // the root and the leaves of the range
    EXPECT_EQ(countIn(sought, l.naziv), 0u);
    EXPECT_LT(sought.pages.size(), 25u);  // with the catalog and the definition

    // A pattern is scanned: every data page and the index that orders the
    // rows, each once, and nothing of the other index.
    Reads scanned = readsOf(demo, u"TRW_GDB%");
    ASSERT_EQ(scanned.rows, 11u);
    for (const auto& [p, times] : scanned.pages) EXPECT_EQ(times, 1) << "page " << p << " read " << times << " times";
    EXPECT_EQ(countIn(scanned, l.data), l.data.size());
    EXPECT_EQ(countIn(scanned, l.sifra), l.sifra.size());
    EXPECT_EQ(countIn(scanned, l.naziv), 0u);
}

// Patches the sort order of the column named `column` in the copy's
// definition of Dorvak.
Bytes withSortOrder(Bytes bytes, std::uint16_t localeId, std::uint8_t version) {
    DatabaseImpl db("/nonexistent/Dorvak.mdb", std::make_unique<jet::detail::MemoryPageFile>(bytes));
    db.pager().refresh();
    auto t = db.table("Dorvak");
    std::size_t tdef = std::size_t(t.firstPage) * f::kPageSize;
    std::size_t pos = tdef + f::kTdefIndexCountsStart + t.physicalIndexes.size() * f::kTdefIndexCountEntrySize;
    for (std::size_t i = 0; i < t.columns.size(); ++i, pos += f::kColumnEntrySize) {
        if (bytes[pos + f::kColumnTypeOffset] != std::uint8_t(jet::ColumnType::Text)) continue;
        bytes[pos + f::kColumnSortOrderOffset] = std::uint8_t(localeId);
        bytes[pos + f::kColumnSortOrderOffset + 1] = std::uint8_t(localeId >> 8);
        bytes[pos + f::kColumnSortVersionOffset] = version;
    }
    return bytes;
}

TEST(IndexSeek, OtherSortOrdersUnknownCharactersAndPatternsAreScanned) {
    const Bytes demo = jettest::fixtureBytes("demo/Dorvak.mdb");
    const Layout l = layoutOf(demo);
    struct Case {
        const char* what;
        Bytes file;
        std::u16string pattern;
        bool seeks;
    } cases[] = {
        {"the General order and plain characters", demo, u"TRW GDB%", true},
        {"a text with its trailing space", demo, u"TRW GDB %", true},
        {"the Croatian sort order", withSortOrder(demo, 1050, 0), u"TRW GDB%", false},
        {"the General order of Access 2010", withSortOrder(demo, 1033, 1), u"TRW GDB%", false},
        {"a character no stored key shows", demo, u"TRW GDB\u0131%", false},
        {"an underscore", demo, u"TRW_GDB%", false},
        {"a character list", demo, u"TRW [G]DB%", false},
        {"a percent sign inside", demo, u"TRW%GDB%", false},
        {"only characters keys leave out", demo, u"--%", false},
    };
    for (const auto& c : cases) {
        Reads r = readsOf(c.file, c.pattern);
        EXPECT_EQ(countIn(r, l.data) < l.data.size(), c.seeks) << c.what;
    }
}

}  // namespace
