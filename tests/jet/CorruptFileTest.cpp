// Damaged files must fail with Error, never crash, hang or read outside a
// page: each case breaks one structure the reader trusts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Format.h"
#include "jet/detail/MemoryPageFile.h"

namespace {

namespace f = jet::detail::format;
using jet::detail::ByteWriter;
using jet::detail::loadU16;
using jet::detail::DatabaseImpl;
using jet::detail::MemoryPageFile;

using Bytes = std::vector<std::uint8_t>;
// The pattern is passed as a parameter, so each case picks its own prefix or "%".
const char* kSearch = "select * from Dorvak where SIFRA like ?";

// Opens and searches `bytes`; returns the error category, or nullopt on success.
std::optional<jet::ErrorCategory> openAndSearch(Bytes bytes, const char16_t* pattern = u"%") {
    try {
        // The bytes come only from the in-memory page file; the path names no real file. Both the
        // search and the full table read must succeed for nullopt.
        DatabaseImpl db("/nonexistent/Dorvak.mdb", std::make_unique<MemoryPageFile>(std::move(bytes)));
        db.execute(kSearch, {pattern});
        db.readTable("Dorvak");
        return std::nullopt;
    } catch (const jet::Error& e) {
        // Only jet::Error is caught here, so any other exception escapes and fails the calling
        // test.
        return e.category();
    }
}

// Page numbers of the structures that the damage cases aim at, taken from the intact file.
struct Layout {
    std::uint32_t tdef = 0;
    std::uint32_t dataPage = 0;
    std::uint32_t leafPage = 0;
    std::uint32_t sifraRoot = 0;  // a node page over two leaves
};

Layout layoutOf(const Bytes& bytes) {
    DatabaseImpl db("/nonexistent/Dorvak.mdb", std::make_unique<MemoryPageFile>(bytes));
    // The pager is refreshed before the catalog is asked for the table.
    db.pager().refresh();
    Layout l;
    auto t = db.table("Dorvak");
    l.tdef = t.firstPage;
    // at(0) throws if the table has no data page, so the damage always has a page to hit.
    l.dataPage = db.dataPages(t).at(0);
    for (const auto& ix : t.physicalIndexes)
        if (t.columns[1].number == ix.columns.at(0).columnNumber) l.sifraRoot = ix.rootPage;
    // Every page is scanned by its first byte, its type. The last page found with the IndexLeaf
    // type wins.
    for (std::uint32_t p = 0; p < bytes.size() / f::kPageSize; ++p)
        if (bytes[p * f::kPageSize] == std::uint8_t(f::PageType::IndexLeaf)) l.leafPage = p;
    return l;
}

TEST(CorruptFile, EachBrokenStructureIsReportedAsCorruption) {
    const Bytes edge = jettest::fixtureBytes("edge/Dorvak.mdb");
    ASSERT_FALSE(openAndSearch(edge)) << "the intact file must read";
    const Layout l = layoutOf(edge);
    // Byte offsets of the pages, as page number times kPageSize.
    const std::size_t tdef = std::size_t(l.tdef) * f::kPageSize, data = std::size_t(l.dataPage) * f::kPageSize;
    const std::size_t root = std::size_t(l.sifraRoot) * f::kPageSize;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        // Cases that give no pattern search by the prefix FIL.
        const char16_t* pattern = u"FIL%";
    } cases[] = {
        {"catalog page has another type", [](Bytes& b) { b[2 * f::kPageSize] = 0x01; }},
        {"table definition page has another type", [&](Bytes& b) { b[tdef] = 0x04; }},
        {"definition chain points at itself", [&](Bytes& b) { ByteWriter(b).putU32(tdef + f::kTdefNextPageOffset, l.tdef); }},
        {"definition chain points past the file", [&](Bytes& b) { ByteWriter(b).putU32(tdef + f::kTdefNextPageOffset, 0x00FFFFFF); }},
        {"column count larger than the definition", [&](Bytes& b) { ByteWriter(b).putU16(tdef + f::kTdefColumnCountOffset, 0xFFFF); }},
        {"usage map pointer to a missing page", [&](Bytes& b) { ByteWriter(b).putU32(tdef + f::kTdefUsedPagesOffset, 0xFFFFFF00); }},
        {"row count larger than the slot table", [&](Bytes& b) { ByteWriter(b).putU16(data + f::kDataRowCountOffset, 0xFFFF); }},
        {"row slot pointing into the header", [&](Bytes& b) { ByteWriter(b).putU16(data + f::kDataRowTableOffset, 0x0002); }},
        {"row slot past its neighbour", [&](Bytes& b) { ByteWriter(b).putU16(data + f::kDataRowTableOffset + 2, 0x1FFF); }},
        {"overflow row pointing past the file",
         [&](Bytes& b) {
             // The first row slot gets the overflow flag. The row's first four bytes become a
             // pointer: page 0xFFFFFF, row 0.
             std::uint16_t slot = loadU16(&b[data + f::kDataRowTableOffset]);
             ByteWriter(b).putU16(data + f::kDataRowTableOffset, slot | f::kRowOverflowFlag);
             ByteWriter(b).putU32(data + (slot & f::kRowOffsetMask), 0xFFFFFF00);
         }},
        {"overflow row pointing at itself",
         [&](Bytes& b) {
             std::uint16_t slot = loadU16(&b[data + f::kDataRowTableOffset]);
             ByteWriter(b).putU16(data + f::kDataRowTableOffset, slot | f::kRowOverflowFlag);
             // The pointer is page << 8 | row, so here it names row 0 of this same data page, a
             // loop back to itself.
             ByteWriter(b).putU32(data + (slot & f::kRowOffsetMask), (l.dataPage << 8) | 0);
         }},
        {"row column count bigger than the row",
         [&](Bytes& b) {
             std::uint16_t slot = loadU16(&b[data + f::kDataRowTableOffset]);
             // A row's first two bytes hold its column count; 0xFFFF exceeds any row.
             ByteWriter(b).putU16(data + (slot & f::kRowOffsetMask), 0xFFFF);
         }},
        // Searches walk the tree, never the leaves' sibling links: a node that
        // names itself, or a page past the file, whether the search seeks a
        // prefix or reads every entry to order a scan.
        {"index node names itself", [&](Bytes& b) { ByteWriter(b).putU32(root + f::kIndexTailPageOffset, l.sifraRoot); }, u"%"},
        {"index node names a page past the file",
         [&](Bytes& b) { ByteWriter(b).putU32(root + f::kIndexTailPageOffset, 0x00FFFFFF); }, u"%"},
        {"index node names a data page",
         [&](Bytes& b) { ByteWriter(b).putU32(root + f::kIndexTailPageOffset, l.dataPage); }, u"FIL-03%"},
        {"index shared prefix longer than an entry",
         [&](Bytes& b) { ByteWriter(b).putU16(std::size_t(l.leafPage) * f::kPageSize + f::kIndexPrefixLengthOffset, 0x0FFF); }},
        {"file cut after the catalog", [](Bytes& b) { b.resize(4 * f::kPageSize); }},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy of the intact file. The ASSERT stops at the first damage
        // that reads as success.
        Bytes b = edge;
        c.damage(b);
        auto result = openAndSearch(b, c.pattern);
        ASSERT_TRUE(result.has_value()) << c.what << ": damage went unnoticed";
        EXPECT_EQ(*result, jet::ErrorCategory::Corruption) << c.what;
    }
}

// Offset of the descriptor of the column numbered `number` in the first
// definition page `tdef` of `bytes` (a one-page definition).
std::size_t columnDescriptor(const Bytes& bytes, std::uint32_t tdef, std::uint16_t number) {
    // The column descriptors follow one index-count entry per physical index. Both counts are read
    // as a single byte.
    const std::size_t at = std::size_t(tdef) * f::kPageSize;
    const std::size_t physical = bytes[at + f::kTdefPhysicalIndexCountOffset];
    const std::size_t columns = bytes[at + f::kTdefColumnCountOffset];
    for (std::size_t k = 0; k < columns; ++k) {
        std::size_t d = at + f::kTdefIndexCountsStart + physical * f::kTdefIndexCountEntrySize + k * f::kColumnEntrySize;
        if (loadU16(&bytes[d + f::kColumnNumberOffset]) == number) return d;
    }
    // Throws if the number is absent, so a case can never silently damage some other column.
    throw std::runtime_error("no column numbered " + std::to_string(number));
}

// A file cut short or a definition pointing outside its bounds must not read
// as a smaller or emptier table: search and export either call it damaged,
// naming the file, or read every row the intact file holds (when only pages
// they do not read are gone); the check always calls it damaged.
TEST(CorruptFile, APartialReadIsNeverReportedAsSuccess) {
    const Bytes demo = jettest::fixtureBytes("demo/Dorvak.mdb");
    const std::size_t pages = demo.size() / f::kPageSize;
    std::uint32_t tdef = 0;
    std::uint16_t cijena = 0, naziv = 0;
    std::size_t allRows = 0, bosRows = 0;
    {
        // The intact file's row counts and column numbers are taken inside this block, so this
        // database is gone before any damaged copy is made.
        DatabaseImpl db("/nonexistent/Dorvak.mdb", std::make_unique<MemoryPageFile>(demo));
        allRows = db.readTable("Dorvak").rowCount();
        bosRows = db.execute(kSearch, {u"BOS%"}).rowCount();
        db.pager().refresh();
        auto t = db.table("Dorvak");
        tdef = t.firstPage;
        cijena = t.columns[std::size_t(t.findColumn("CIJENA"))].number;
        naziv = t.columns[std::size_t(t.findColumn("NAZIV"))].number;
    }
    // Keeps the first `keep` whole pages. For example, with 40 pages, "cut to half" keeps pages 0
    // to 19.
    auto cut = [&](std::size_t keep) { return [keep](Bytes& b) { b.resize(keep * f::kPageSize); }; };
    struct Case {
        std::string what;
        std::function<void(Bytes&)> damage;
        bool readsFail;  // false: search and export need none of what is damaged
    } cases[] = {
        {"cut to a quarter", cut(pages / 4), true},
        {"cut to half", cut(pages / 2), true},
        {"cut to three quarters", cut(pages * 3 / 4), true},
        {"the last page (of the NAZIV index) missing", cut(pages - 1), false},
        {"a column number beyond the definition's columns",
         [&](Bytes& b) { ByteWriter(b).putU16(columnDescriptor(b, tdef, cijena) + f::kColumnNumberOffset, 0x00F0); }, true},
        {"a fixed column's offset past any row",
         [&](Bytes& b) { ByteWriter(b).putU16(columnDescriptor(b, tdef, cijena) + f::kColumnFixedOffsetOffset, 0x1FF0); }, true},
        {"a variable column's slot beyond the variable columns",
         [&](Bytes& b) { ByteWriter(b).putU16(columnDescriptor(b, tdef, naziv) + f::kColumnVarIndexOffset, 0x00F0); }, true},
        {"an index on a column that does not exist",
         [&](Bytes& b) {
             // The first index descriptor follows the column descriptors and names.
             std::size_t at = std::size_t(tdef) * f::kPageSize;
             // From the first column descriptor, skip all column descriptors and then each column
             // name: a length of kNameLengthSize bytes followed by that many bytes.
             std::size_t columns = b[at + f::kTdefColumnCountOffset];
             std::size_t pos = at + f::kTdefIndexCountsStart +
                               b[at + f::kTdefPhysicalIndexCountOffset] * f::kTdefIndexCountEntrySize +
                               columns * f::kColumnEntrySize;
             for (std::size_t k = 0; k < columns; ++k) pos += f::kNameLengthSize + loadU16(&b[pos]);
             // The index's column number becomes 0xF0, matching no column of the table.
             ByteWriter(b).putU16(pos + f::kPhysicalIndexColumnsOffset, 0x00F0);
         },
         true},
    };
    jettest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = demo;
        c.damage(b);
        // Every case writes the same file name in the one temporary directory, replacing the
        // previous case's file.
        const std::string path = dir.write("Dorvak.mdb", b);
        // Errors must carry the quoted path followed by "is damaged".
        const std::string damaged = "'" + path + "' is damaged";
        // The rows a read returns, or the damage it reports.
        auto read = [&](const char* what, std::size_t whole, const std::function<std::size_t(jet::Database&)>& run) {
            // A read that succeeds is allowed only when readsFail is false, and then it must
            // return the intact count. A Corruption error naming the file is accepted in either
            // case.
            try {
                std::size_t rows = run(*jet::Database::open(path));
                EXPECT_FALSE(c.readsFail) << what << " returned " << rows << " rows";
                EXPECT_EQ(rows, whole) << what;
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.category(), jet::ErrorCategory::Corruption) << what << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << what << ": " << e.what();
            }
        };
        read("search", bosRows, [](jet::Database& db) { return db.execute(kSearch, {u"BOS%"}).rowCount(); });
        read("export", allRows, [](jet::Database& db) { return db.readTable("Dorvak").rowCount(); });
        std::string report;
        // The check may either list its problems or throw. Either way the joined report must name
        // the file as damaged.
        try {
            for (const auto& p : jet::Database::open(path)->check()) report += p + "\n";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.category(), jet::ErrorCategory::Corruption) << e.what();
            report = e.what();
        }
        EXPECT_NE(report.find(damaged), std::string::npos) << "check: " << report;
    }
}

// Random damage, deterministic seeds: every outcome is a result or an Error.
TEST(CorruptFile, RandomByteDamageNeverCrashes) {
    const Bytes edge = jettest::fixtureBytes("edge/Dorvak.mdb");
    std::mt19937 rng(20261211);
    for (int round = 0; round < 150; ++round) {
        Bytes b = edge;
        // Between 1 and 16 bytes are overwritten each round, each with a random value.
        int hits = 1 + int(rng() % 16);
        for (int i = 0; i < hits; ++i) {
            // Aim at the pages that matter: catalog, definitions, data, index.
            std::size_t page = rng() % (b.size() / f::kPageSize);
            b[page * f::kPageSize + rng() % f::kPageSize] = std::uint8_t(rng());
        }
        // The result is ignored. Only a crash, a hang or an exception other than jet::Error fails
        // the test.
        openAndSearch(std::move(b), round % 2 ? u"FIL%" : u"%");
    }
}

// Files the fuzzer once broke the reader with.
TEST(CorruptFile, FuzzFindingsFailCleanly) {
    std::filesystem::path dir = std::filesystem::path(DORVAK_TEST_DATA) / ".." / "jet" / "fuzz" / "crashers";
    // Every file in the crashers directory is read whole as bytes, except those ending in .md.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".md") continue;
        std::ifstream in(e.path(), std::ios::binary);
        Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(e.path().string());
        // Each one is searched with the default pattern "%", so the search reads every entry.
        openAndSearch(std::move(b));
    }
}

}  // namespace
