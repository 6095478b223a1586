// Deleting rows from real files: every other row and every index intact
// afterwards (by our own check and by mdbtools), refusals that change no
// byte, relationships, and Access's lock file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <set>

#include "MdbTools.h"
#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexEditor.h"
#include "jet/detail/IndexKey.h"
#include "jet/detail/MemoryPageFile.h"
#include "jet/detail/Relationships.h"
#include "jet/detail/RowDeleter.h"
#include "jet/detail/UsageMap.h"
#include "support/FaultInjectingPageFile.h"

using namespace jet;
using jettest::mdbCount;
using jettest::bytesOf;
using jettest::TempDir;

namespace {

// Every cell of every row as text, keyed by location: what "every other row
// unchanged" is compared on.
std::map<std::pair<std::uint32_t, std::uint16_t>, std::vector<std::u16string>> contents(const ResultSet& rs) {
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::vector<std::u16string>> out;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) {
        std::vector<std::u16string> cells;
        for (std::size_t c = 0; c < rs.columns().size(); ++c) {
            Value v = rs.value(r, c);
            cells.push_back(rs.isNull(r, c) ? u"\u2400" : rs.text(r, c) + std::u16string(1, char16_t('0' + int(v.kind))) +
                                                              (v.kind == Value::Kind::Float ? std::u16string(1, char16_t(rs.number(r, c) * 1000)) : u""));
        }
        out[{rs.location(r).page, rs.location(r).row}] = std::move(cells);
    }
    return out;
}


std::size_t findRow(const ResultSet& rs, const std::u16string& code) {
    int c = rs.columnIndex("SIFRA");
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        if (!rs.isNull(r, std::size_t(c)) && rs.text(r, std::size_t(c)) == code) return r;
    ADD_FAILURE() << "no such code";
    return 0;
}

std::string errorOf(const std::function<void()>& f, ErrorCategory* category = nullptr) {
    try {
        f();
    } catch (const Error& e) {
        if (category) *category = e.category();
        return e.what();
    }
    return "";
}

struct RandomCase {
    const char* fixture;
    std::size_t deletes;  // SIZE_MAX: every row
    unsigned seed;
};

class RandomDeletes : public ::testing::TestWithParam<RandomCase> {};

}  // namespace

TEST_P(RandomDeletes, KeepEveryOtherRowAndEveryIndexConsistent) {
    const RandomCase& c = GetParam();
    TempDir dir;
    std::string path = dir.copy(c.fixture);
    // mdb-export lists rows in physical order, as readTable does: line i+1
    // is row i, so the lines that must survive are known.
    auto exportLines = [&] { return jettest::mdbExportLines(path, "Dorvak"); };
    const auto initialLines = exportLines();
    auto db = Database::open(path);
    ResultSet rs = db->readTable("Dorvak");
    ASSERT_EQ(initialLines.size(), rs.rowCount() + 1);
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::string> lineOf;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) lineOf[{rs.location(r).page, rs.location(r).row}] = initialLines[r + 1];
    auto expected = contents(rs);
    std::mt19937 rng(c.seed);
    std::size_t n = std::min(c.deletes, rs.rowCount());
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t row = rng() % rs.rowCount();
        expected.erase({rs.location(row).page, rs.location(row).row});
        db->deleteRow(rs, row);
        rs.removeRow(row);
        ASSERT_EQ(db->check(), std::vector<std::string>{}) << "after delete " << i;
        // The snapshot without the row and a fresh read agree.
        ResultSet now = db->readTable("Dorvak");
        ASSERT_EQ(contents(now), expected) << "after delete " << i;
        ASSERT_EQ(contents(rs), expected);
    }
    db.reset();
    // Another reader of the format sees the same.
    EXPECT_EQ(mdbCount(path, "Dorvak"), expected.size());
    std::vector<std::string> survivors{initialLines[0]};
    for (std::size_t r = 0; r < rs.rowCount(); ++r) survivors.push_back(lineOf.at({rs.location(r).page, rs.location(r).row}));
    EXPECT_EQ(exportLines(), survivors);
    EXPECT_EQ(Database::open(path)->check(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RandomDeletes,
                         ::testing::Values(RandomCase{"edge/Dorvak.mdb", SIZE_MAX, 1},  // trees empty out
                                           RandomCase{"demo/Dorvak.mdb", 30, 2},
                                           RandomCase{"relations/Dorvak-cascade.mdb", 20, 3},
                                           RandomCase{"big/Dorvak-100k.mdb.gz", 12, 4}));

// The delete only reads the snapshot it is given: dropping the row from it
// is left to whoever shows it, who must still read the old rows until the
// views have been told.
TEST(Delete, LeavesTheSnapshotItWasGivenAsItWas) {
    TempDir dir;
    auto db = Database::open(dir.copy("edge/Dorvak.mdb"));
    const ResultSet rs = db->readTable("Dorvak");
    const auto seen = contents(rs);
    db->deleteRow(rs, findRow(rs, u"KOD1"));
    EXPECT_EQ(contents(rs), seen);
    EXPECT_EQ(db->readTable("Dorvak").rowCount(), rs.rowCount() - 1);
}

TEST(Delete, ARowDeletedOrChangedSinceTheSearchIsRefusedAndNothingChanges) {
    TempDir dir;
    std::string path = dir.copy("edge/Dorvak.mdb");
    auto db = Database::open(path);
    ResultSet first = db->readTable("Dorvak");
    ResultSet second = db->readTable("Dorvak");
    std::size_t row = findRow(first, u"KOD1");
    db->deleteRow(first, row);
    first.removeRow(row);
    auto after = bytesOf(path);
    ErrorCategory category{};
    EXPECT_EQ(errorOf([&] { db->deleteRow(second, findRow(second, u"KOD1")); }, &category),
              "Row cannot be located for updating. Some values may have been changed since it was last read.");
    EXPECT_EQ(category, ErrorCategory::Conflict);
    EXPECT_EQ(bytesOf(path), after);
    EXPECT_EQ(second.rowCount(), first.rowCount() + 1);  // the refused row stays in its result
}

// A price list or its folder that nobody may write was protected on purpose:
// the delete is refused with a clear message, the file keeps every byte and
// the row stays in its result. This holds for root too, who could write.
TEST(Delete, AReadOnlyFileOrFolderRefusesTheDeleteAndChangesNothing) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        TempDir dir;
        std::string path = dir.copy("edge/Dorvak.mdb");
        const auto target = folder ? dir.path() : std::filesystem::path(path);
        const auto writable = std::filesystem::status(target).permissions();
        std::filesystem::permissions(target,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        auto before = bytesOf(path);
        {
            auto db = Database::open(path);
            ResultSet rs = db->readTable("Dorvak");
            std::size_t rows = rs.rowCount();
            ErrorCategory category{};
            std::string message = errorOf([&] { db->deleteRow(rs, findRow(rs, u"KOD1")); }, &category);
            EXPECT_EQ(category, ErrorCategory::ReadOnly) << message;
            EXPECT_NE(message.find(folder ? "folder" : "read-only"), std::string::npos) << message;
            EXPECT_EQ(rs.rowCount(), rows);
            EXPECT_EQ(db->readTable("Dorvak").rowCount(), rows);
        }
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
        std::filesystem::permissions(target, writable);
        EXPECT_EQ(bytesOf(path), before);
    }
}

// Another program may rename a new file over the open price list (a
// compaction, a restore) or remove it. Reads and deletes must follow the name,
// never the old file that nobody will read again.
TEST(Delete, AFileReplacedWhileOpenIsFollowedByReadsAndDeletes) {
    TempDir dir;
    std::string path = dir.copy("edge/Dorvak.mdb");
    auto db = Database::open(path);
    ResultSet rs = db->readTable("Dorvak");
    const std::size_t rows = rs.rowCount();

    // The same price list put back under the name: the delete lands in it.
    std::filesystem::rename(dir.copy("edge/Dorvak.mdb", "restored.mdb"), path);
    db->deleteRow(rs, findRow(rs, u"KOD1"));
    EXPECT_EQ(mdbCount(path, "Dorvak"), rows - 1);
    EXPECT_EQ(Database::open(path)->readTable("Dorvak").rowCount(), rows - 1);

    // Another price list under the name: searches see it, and a row of the old
    // snapshot is not at its place there, so the delete is refused untouched.
    std::filesystem::rename(dir.copy("demo/Dorvak.mdb", "other.mdb"), path);
    EXPECT_EQ(db->readTable("Dorvak").rowCount(), 5000u);
    auto before = bytesOf(path);
    EXPECT_EQ(errorOf([&] { db->deleteRow(rs, 0); }),
              "Row cannot be located for updating. Some values may have been changed since it was last read.");
    EXPECT_EQ(bytesOf(path), before);

    // No file under the name at all.
    std::filesystem::remove(path);
    ErrorCategory category{};
    EXPECT_EQ(errorOf([&] { db->readTable("Dorvak"); }, &category), "Could not find file '" + path + "'.");
    EXPECT_EQ(category, ErrorCategory::NotFound);
    EXPECT_EQ(errorOf([&] { db->deleteRow(rs, 0); }, &category), "Could not find file '" + path + "'.");
}

TEST(Delete, ARowEditedInTheFileSinceTheSearchIsRefused) {
    TempDir dir;
    std::string path = dir.copy("demo/Dorvak.mdb");
    ResultSet rs;
    {
        auto db = Database::open(path);
        rs = db->readTable("Dorvak");
    }
    // Another program changes one character of the first row's code in place.
    auto bytes = bytesOf(path);
    std::size_t row = 0;
    std::u16string code = rs.text(row, std::size_t(rs.columnIndex("SIFRA")));
    std::string needle(code.begin(), code.end());  // stored compressed: one byte per character
    auto at = std::search(bytes.begin() + std::ptrdiff_t(rs.location(row).page) * 4096,
                          bytes.begin() + std::ptrdiff_t(rs.location(row).page + 1) * 4096, needle.begin(), needle.end());
    ASSERT_NE(at, bytes.begin() + std::ptrdiff_t(rs.location(row).page + 1) * 4096);
    *at ^= 0x01;
    dir.write("Dorvak.mdb", bytes);
    auto db = Database::open(path);
    EXPECT_EQ(errorOf([&] { db->deleteRow(rs, row); }),
              "Row cannot be located for updating. Some values may have been changed since it was last read.");
    EXPECT_EQ(bytesOf(path), bytes);
}

TEST(Delete, RelatedRecordsBlockTheDeleteUnlessItCascades) {
    struct Case {
        const char* fixture;
        std::u16string code;
        std::string error;
        std::size_t ordersLeft;
    };
    const Case cases[] = {
        {"relations/Dorvak.mdb", u"VAL-232519",
         "The record cannot be deleted or changed because table 'Narudzbe' includes related records.", 8},
        {"relations/Dorvak.mdb", u"MN-3629/7", "", 8},  // no orders refer to it
        {"relations/Dorvak-cascade.mdb", u"VAL-232519", "", 5},
        {"relations/Dorvak-cascade.mdb", u"TRW JTC7569", "", 7},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.copy(c.fixture);
        auto before = bytesOf(path);
        auto db = Database::open(path);
        ResultSet rs = db->readTable("Dorvak");
        std::size_t rows = rs.rowCount();
        std::string error = errorOf([&] { db->deleteRow(rs, findRow(rs, c.code)); });
        EXPECT_EQ(error, c.error) << c.fixture;
        if (!c.error.empty()) {
            EXPECT_EQ(bytesOf(path), before) << c.fixture;
            EXPECT_EQ(rs.rowCount(), rows);
        }
        EXPECT_EQ(db->readTable("Narudzbe").rowCount(), c.ordersLeft) << c.fixture;
        EXPECT_EQ(db->check(), std::vector<std::string>{}) << c.fixture;
        db.reset();
        EXPECT_EQ(mdbCount(path, "Narudzbe"), c.ordersLeft) << c.fixture;
    }
}

namespace {

// After a row's PARENT was changed in place: its entry in the PARENT index
// (a single leaf here) takes the key of the new value and its place in key
// order, so that the file is one Access could have written.
void keepParentIndexInStep(std::vector<std::uint8_t>& bytes, const std::u16string& code) {
    namespace d = jet::detail;
    d::DatabaseImpl db("/nonexistent-dorvak-test/Dorvak.mdb", std::make_unique<d::MemoryPageFile>(bytes));
    ResultSet rs = db.readTable("Dorvak");
    const RowLocation at = rs.location(findRow(rs, code));
    db.pager().refresh();
    const d::TableDefinition t = db.table("Dorvak");
    const int parent = t.findColumn("PARENT");
    for (const d::PhysicalIndex& ix : t.physicalIndexes) {
        if (ix.columns.size() != 1 || ix.columns[0].columnNumber != t.columns[std::size_t(parent)].number) continue;
        const std::size_t offset = std::size_t(ix.rootPage) * d::format::kPageSize;
        const auto page = bytes.begin() + std::ptrdiff_t(offset);
        auto leaf = d::EditableIndexPage::decode(ix.rootPage, {page, page + d::format::kPageSize}, "test");
        ASSERT_TRUE(leaf.leaf);
        d::PagePtr holder;
        d::RowDecoder row(db.pager(), t);
        row.load(*db.rowAt(at, holder), at.page, at.row);
        std::vector<std::uint8_t> key;
        ASSERT_TRUE(d::IndexKey::ofRow(t, ix, row, key));
        const std::vector<std::uint8_t> pointer{std::uint8_t(at.page >> 16), std::uint8_t(at.page >> 8),
                                                std::uint8_t(at.page), std::uint8_t(at.row)};
        auto entry = std::find_if(leaf.entries.begin(), leaf.entries.end(), [&](const auto& e) {
            return std::equal(pointer.begin(), pointer.end(), e.bytes.end() - 4);
        });
        ASSERT_NE(entry, leaf.entries.end());
        entry->bytes = key;
        entry->bytes.insert(entry->bytes.end(), pointer.begin(), pointer.end());
        std::sort(leaf.entries.begin(), leaf.entries.end(),
                  [](const auto& a, const auto& b) { return a.bytes < b.bytes; });
        auto image = leaf.encode();
        ASSERT_TRUE(image);
        std::copy(image->begin(), image->end(), bytes.begin() + std::ptrdiff_t(offset));
        return;
    }
    FAIL() << "no PARENT index";
}

}  // namespace

// Every row of every table on the "one" side of a relationship in the
// fixtures (text keys in our price lists, Long keys in Access's files): the
// rows that refer to it, found through the referring table's index, are
// those a read of the whole table finds.
TEST(Delete, ReferringRowsFoundThroughTheIndexAreThoseTheWholeTableHolds) {
    namespace d = jet::detail;
    namespace f = jet::detail::format;
    std::size_t rows = 0, referred = 0;
    for (const char* fixture : {"relations/Dorvak.mdb", "relations/Dorvak-cascade.mdb", "selfref/Dorvak.mdb",
                                "access/indexTestV2000.mdb", "access/indexTestV2003.mdb",
                                "access/testPromotionV2000.mdb", "access/testUnicodeCompV2003.mdb"}) {
        SCOPED_TRACE(fixture);
        const auto bytes = jettest::fixtureBytes(fixture);
        d::DatabaseImpl sought("/nonexistent-dorvak-test/Dorvak.mdb", std::make_unique<d::MemoryPageFile>(bytes));
        sought.pager().refresh();
        // The same file with every index column marked descending, which no
        // lookup seeks in: every relationship reads the whole table there.
        auto unsought = bytes;
        for (const auto& e : sought.catalog()) {
            if (e.type != f::kObjectTypeTable) continue;
            auto t = sought.table(e.name);
            ASSERT_EQ(t.pages.size(), 1u) << e.name;
            for (const auto& ix : t.physicalIndexes)
                for (std::size_t k = 0; k < ix.columns.size(); ++k)
                    unsought[std::size_t(t.firstPage) * f::kPageSize + ix.definitionOffset +
                             f::kPhysicalIndexColumnsOffset + k * f::kIndexColumnEntrySize + 2] &=
                        std::uint8_t(~f::kIndexColumnAscendingFlag);
        }
        d::DatabaseImpl scanned("/nonexistent-dorvak-test/Dorvak.mdb", std::make_unique<d::MemoryPageFile>(unsought));
        scanned.pager().refresh();
        auto summary = [](std::vector<d::ReferringRows> refs) {
            std::vector<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::uint16_t>>>> out;
            for (auto& r : refs) {
                std::vector<std::pair<std::uint32_t, std::uint16_t>> at;
                for (auto l : r.rows) at.emplace_back(l.page, l.row);
                out.emplace_back(r.table.name, at);
            }
            return out;
        };
        for (const auto& e : sought.catalog()) {
            if (e.type != f::kObjectTypeTable) continue;
            auto one = sought.table(e.name);
            auto same = scanned.table(e.name);
            if (std::none_of(one.logicalIndexes.begin(), one.logicalIndexes.end(), [](const auto& li) {
                    return li.foreignKey() && li.relatedTableType == f::kRelationshipOneSide;
                }))
                continue;
            std::vector<RowLocation> all;
            sought.scan(one, [&](RowLocation l, d::RowDecoder&) { all.push_back(l); });
            for (RowLocation l : all) {
                d::PagePtr a, b;
                d::RowDecoder x(sought.pager(), one), y(scanned.pager(), same);
                x.load(*sought.rowAt(l, a), l.page, l.row);
                y.load(*scanned.rowAt(l, b), l.page, l.row);
                auto found = summary(d::referringRows(sought, one, x));
                EXPECT_EQ(found, summary(d::referringRows(scanned, same, y)))
                    << e.name << " row " << l.page << ":" << l.row;
                ++rows;
                referred += !found.empty();
            }
        }
    }
    EXPECT_GT(rows, 50u);
    EXPECT_GT(referred, 15u);
    std::cout << rows << " rows, " << referred << " referred to\n";
}

// In selfref/Dorvak.mdb each chain row's PARENT names the code before it
// (C00 <- C01 <- ... <- C11) and the relationship cascades deletes; F0..F4
// stand alone. A cascade follows rows, however long the chain; a row already
// being deleted is not taken again, so a cycle of rows ends.
TEST(Delete, ATableRelatedToItselfCascadesRowByRowAndACycleOfRowsEnds) {
    struct Case {
        const char* what;
        std::u16string code;
        std::set<std::u16string> taken;
        bool cycle = false;  // C05's PARENT changed from C04 to C11: C05..C11 refer round
    };
    auto chain = [](int from, int to) {
        std::set<std::u16string> out;
        for (int i = from; i <= to; ++i) out.insert(u"C" + std::u16string(1, char16_t('0' + i / 10)) + char16_t('0' + i % 10));
        return out;
    };
    const Case cases[] = {
        {"a row with no children", u"F0", {u"F0"}},
        {"the middle of the chain", u"C05", chain(5, 11)},
        {"the head of the chain", u"C00", chain(0, 11)},
        {"a row of a cycle", u"C08", chain(5, 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.copy("selfref/Dorvak.mdb");
        if (c.cycle) {
            // Text is stored as UTF-16 here; the new value has the old one's length.
            auto bytes = bytesOf(path);
            const std::string from("L\0a\0n\0a\0c\0 \0" "5\0C\0" "0\0" "4\0", 20);
            auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
            ASSERT_NE(at, bytes.end());
            at[16] = '1';
            at[18] = '1';
            keepParentIndexInStep(bytes, u"C05");
            dir.write("Dorvak.mdb", bytes);
        }
        auto db = Database::open(path);
        ResultSet rs = db->readTable("Dorvak");
        const std::size_t rows = rs.rowCount();
        ASSERT_EQ(errorOf([&] { db->deleteRow(rs, findRow(rs, c.code)); }), "");
        ResultSet now = db->readTable("Dorvak");
        std::set<std::u16string> left;
        for (std::size_t r = 0; r < now.rowCount(); ++r) left.insert(now.text(r, std::size_t(now.columnIndex("SIFRA"))));
        EXPECT_EQ(now.rowCount(), rows - c.taken.size());
        for (const auto& code : c.taken) EXPECT_FALSE(left.count(code)) << std::string(code.begin(), code.end());
        EXPECT_EQ(db->check(), std::vector<std::string>{});
        db.reset();
        EXPECT_EQ(mdbCount(path, "Dorvak"), rows - c.taken.size());
    }
}

TEST(Delete, AnAccessLockFileInUseRefusesTheDeleteAndAStaleOneDoesNot) {
    TempDir dir;
    std::string path = dir.copy("edge/Dorvak.mdb");
    std::string ldb = (dir.path() / "Dorvak.ldb").string();
    dir.write("Dorvak.ldb", std::vector<std::uint8_t>(64, 0));
    auto db = Database::open(path);
    ResultSet rs = db->readTable("Dorvak");
    auto before = bytesOf(path);

    int fd = ::open(ldb.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    ErrorCategory category{};
    EXPECT_NE(errorOf([&] { db->deleteRow(rs, 0); }, &category), "");
    EXPECT_EQ(category, ErrorCategory::Locked);
    EXPECT_EQ(bytesOf(path), before);
    ::close(fd);

    EXPECT_EQ(errorOf([&] { db->deleteRow(rs, 0); }), "");
    EXPECT_EQ(db->check(), std::vector<std::string>{});
}

TEST(Delete, DeletingEveryRowEmptiesTheTreesAndFreesTheirPagesForAccess) {
    TempDir dir;
    std::string path = dir.copy("edge/Dorvak.mdb");
    auto before = bytesOf(path);
    {
        auto db = Database::open(path);
        ResultSet rs = db->readTable("Dorvak");
        while (rs.rowCount() > 0) {
            db->deleteRow(rs, rs.rowCount() - 1);
            rs.removeRow(rs.rowCount() - 1);
        }
        EXPECT_EQ(db->check(), std::vector<std::string>{});
    }
    auto after = bytesOf(path);
    // The global usage map (page 1, row 0, an inline bitmap here) marks free pages.
    namespace f = jet::detail::format;
    const jet::detail::ByteReader file(after, "the file");
    const std::size_t map = f::kPageSize + (file.u16(f::kPageSize + f::kDataRowTableOffset) & f::kRowOffsetMask);
    ASSERT_EQ(file.u8(map), f::kUsageMapInline);
    const std::uint32_t first = file.u32(map + f::kUsageMapInlineStartOffset);
    auto isIndex = [](std::uint8_t type) {
        return type == std::uint8_t(f::PageType::IndexNode) || type == std::uint8_t(f::PageType::IndexLeaf);
    };
    int freed = 0;
    for (std::size_t p = 1; p < after.size() / f::kPageSize; ++p) {
        const std::size_t at = p * f::kPageSize + f::kPageTypeOffset;
        if (!isIndex(before[at]) || after[at] != 0) continue;
        ++freed;
        std::size_t bit = p - first;
        EXPECT_TRUE(file.u8(map + f::kUsageMapInlineBitmapOffset + bit / 8) & (1 << (bit % 8)))
            << "page " << p << " freed but not marked free";
    }
    EXPECT_EQ(freed, 2);  // the SIFRA index's two leaves; its root stays, as an empty leaf
    EXPECT_EQ(mdbCount(path, "Dorvak"), 0u);
}

namespace {

// A memory file that records the pages each read touches.
class CountingFile : public jet::test::FaultInjectingPageFile {
public:
    using FaultInjectingPageFile::FaultInjectingPageFile;
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        const std::uint64_t page = jet::detail::format::kPageSize;
        for (std::uint64_t p = offset / page; p < (offset + out.size() + page - 1) / page; ++p)
            reads.insert(std::uint32_t(p));
        FaultInjectingPageFile::read(offset, out);
    }
    std::set<std::uint32_t> reads;
};

}  // namespace

// Each entry of the row is found by the row's key: the NAZIV index, which
// no row count is taken on, is read along the path to the entry and the
// neighbours the edit checks, never walked, wherever the row lies in it.
TEST(Delete, FindsTheRowsIndexEntriesByItsKeyWithoutWalkingTheIndex) {
    const auto bytes = jettest::fixtureBytes("demo/Dorvak.mdb");
    std::set<std::uint32_t> naziv;
    std::size_t rows = 0;
    {
        jet::test::FaultPlan plan;
        jet::detail::DatabaseImpl db("/nonexistent-dorvak-test/Dorvak.mdb",
                                     jet::test::share(std::make_shared<CountingFile>(bytes, plan)));
        rows = db.readTable("Dorvak").rowCount();
        db.pager().refresh();
        auto t = db.table("Dorvak");
        for (const auto& li : t.logicalIndexes)
            if (li.name == "NAZIV")
                for (auto p : jet::detail::usageMapPages(db.pager(), t.physicalIndexes[li.physical].usedPagesPointer))
                    naziv.insert(p);
    }
    ASSERT_GT(naziv.size(), 90u);
    // The first, a middle and the last row in the NAZIV index's order.
    for (std::size_t at : {std::size_t(0), rows / 2, rows - 1}) {
        jet::test::FaultPlan plan;
        auto file = std::make_shared<CountingFile>(bytes, plan);
        jet::detail::DatabaseImpl db("/nonexistent-dorvak-test/Dorvak.mdb", jet::test::share(file));
        jet::test::MemoryJournalFileSystem fs(plan);
        ResultSet rs = db.execute("select * from Dorvak where NAZIV like ?", {u"%"});
        ASSERT_EQ(rs.rowCount(), rows);
        file->reads.clear();
        jet::detail::deleteRowInFile(db, rs, at, fs);
        std::size_t read = 0;
        for (auto p : file->reads) read += naziv.count(p);
        EXPECT_LE(read, 7u) << "row " << at << ": " << read << " of the index's " << naziv.size() << " pages read";
        EXPECT_EQ(db.check(), std::vector<std::string>{});
        EXPECT_EQ(db.readTable("Dorvak").rowCount(), rows - 1);
    }
}
