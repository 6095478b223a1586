// Files that Microsoft Access (or its Jet engine) saved, not files made with
// the engine's own assumptions: each must pass the check, read as mdbtools
// reads it, and take deletes of rows chosen in the order of every one of its
// indexes, staying whole after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "MdbTools.h"
#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/IndexPage.h"

using namespace jet;
using jet::detail::DatabaseImpl;
using jettest::mdbCount;
using jettest::bytesOf;
using jettest::TempDir;

namespace {

// Every Jet 4 file in access/; the Access 97 and 2007 files there are refused
// by design (see the open tests).
std::vector<std::string> accessFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(jettest::fixture("access"))) {
        std::string name = e.path().filename().string();
        if (name.ends_with(".mdb") || name.ends_with(".mdb.gz"))
            if (name != "testV1997.mdb") out.push_back("access/" + name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Row pointers of a physical index in key order, its leaves walked left to right.
std::vector<RowLocation> indexOrder(DatabaseImpl& db, const jet::detail::PhysicalIndex& index) {
    auto& pager = db.pager();
    pager.refresh();
    std::uint32_t page = index.rootPage;
    for (;;) {
        auto p = pager.page(page, "index page");
        auto r = pager.reader(p, page);
        jet::detail::IndexPage ip(r);
        if (ip.leaf()) break;
        auto entries = ip.entries();
        page = entries.empty() ? ip.tailPage() : entries.front().child;
        if (page == 0) return {};
    }
    std::vector<RowLocation> out;
    while (page != 0) {
        auto p = pager.page(page, "index page");
        auto r = pager.reader(p, page);
        jet::detail::IndexPage ip(r);
        ip.forEach([&](std::span<const std::uint8_t>, std::uint32_t rowPage, std::uint8_t row, std::uint32_t) {
            out.push_back({rowPage, row});
        });
        page = ip.nextPage();
    }
    return out;
}

std::string quoted(const std::string& name) { return "[" + name + "]"; }
std::string shellQuoted(const std::string& name) { return "'" + name + "'"; }

struct Tally {
    std::size_t tables = 0, indexes = 0, searches = 0, deletes = 0, refused = 0;
};

// Deletes the row at `at` of `table` when it is still there. A refusal is
// right only when related rows forbid it; then no byte may have changed.
void deleteAndCompare(Database& db, const std::string& path, const std::string& table, RowLocation at,
                      Tally& tally) {
    ResultSet rs = db.readTable(table);
    std::size_t row = rs.rowCount();
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        if (rs.location(r) == at) row = r;
    if (row == rs.rowCount()) return;  // taken by an earlier cascade
    const std::size_t before = mdbCount(path, shellQuoted(table));
    ASSERT_EQ(before, rs.rowCount());
    const auto bytes = bytesOf(path);
    try {
        db.deleteRow(rs, row);
    } catch (const Error& e) {
        ++tally.refused;
        EXPECT_EQ(e.category(), ErrorCategory::Conflict) << e.what();
        EXPECT_NE(std::string(e.what()).find("includes related records"), std::string::npos) << e.what();
        EXPECT_EQ(bytesOf(path), bytes) << "a refused delete wrote to the file";
        return;
    }
    ++tally.deletes;
    ASSERT_EQ(db.check(), std::vector<std::string>{}) << "after deleting " << at.page << ":" << at.row;
    EXPECT_EQ(mdbCount(path, shellQuoted(table)), before - 1);
    EXPECT_EQ(db.readTable(table).rowCount(), before - 1);
}

class AccessFile : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(AccessFile, PassesTheCheckReadsLikeMdbToolsAndTakesDeletesInEveryIndexOrder) {
    TempDir dir;
    std::string name = std::filesystem::path(GetParam()).filename().string();
    if (name.ends_with(".gz")) name.resize(name.size() - 3);
    const std::string path = dir.copy(GetParam(), name);
    auto db = Database::open(path);
    ASSERT_EQ(db->check(), std::vector<std::string>{});
    Tally tally;

    const auto tables = db->tableNames();
    for (const auto& table : tables) {
        SCOPED_TRACE(table);
        ++tally.tables;
        ResultSet rs = db->readTable(table);
        EXPECT_EQ(rs.rowCount(), mdbCount(path, shellQuoted(table)));
        // The statement on every text column: its rows come in that column's
        // index order when there is one, through the index's own pages.
        for (std::size_t c = 0; c < rs.columns().size(); ++c) {
            if (rs.columns()[c].type != ColumnType::Text) continue;
            ++tally.searches;
            std::size_t notNull = 0;
            for (std::size_t r = 0; r < rs.rowCount(); ++r) notNull += !rs.isNull(r, c);
            auto found = db->execute("select * from " + quoted(table) + " where " + quoted(rs.columns()[c].name) +
                                         " like ?",
                                     {u"%"});
            EXPECT_EQ(found.rowCount(), notNull) << rs.columns()[c].name;
        }
    }

    db.reset();

    // Each table from the file as saved, so that its relationships still
    // have rows on both sides to refuse or cascade.
    for (const auto& table : tables) {
        SCOPED_TRACE(table);
        TempDir tableDir;
        const std::string copy = tableDir.copy(GetParam(), name);
        auto tdb = Database::open(copy);
        auto& timpl = dynamic_cast<DatabaseImpl&>(*tdb);
        const std::size_t indexes = timpl.table(table).physicalIndexes.size();
        for (std::size_t i = 0; i < indexes; ++i) {
            SCOPED_TRACE("index " + std::to_string(i));
            ++tally.indexes;
            // The first, the last and a middle row in this index's order,
            // taken afresh before each delete, as deletes reshape the tree.
            for (int pick = 0; pick < 3; ++pick) {
                auto order = indexOrder(timpl, timpl.table(table).physicalIndexes[i]);
                if (order.empty()) break;
                RowLocation at = pick == 0 ? order.front() : pick == 1 ? order.back() : order[order.size() / 2];
                deleteAndCompare(*tdb, copy, table, at, tally);
                if (HasFatalFailure()) return;
            }
            // A row the index holds no entry for: its key is null and the
            // index ignores nulls.
            const auto ix = timpl.table(table).physicalIndexes[i];
            if (!ix.ignoreNulls()) continue;
            std::set<std::pair<std::uint32_t, std::uint16_t>> indexed;
            for (auto l : indexOrder(timpl, ix)) indexed.insert({l.page, l.row});
            ResultSet rs = tdb->readTable(table);
            for (std::size_t r = 0; r < rs.rowCount(); ++r) {
                if (indexed.count({rs.location(r).page, rs.location(r).row})) continue;
                deleteAndCompare(*tdb, copy, table, rs.location(r), tally);
                if (HasFatalFailure()) return;
                break;
            }
        }
        // A table without indexes has only its physical order: every row
        // goes, moved rows among them.
        if (indexes == 0)
            while (tdb->readTable(table).rowCount() > 0) {
                auto before = tally.deletes;
                deleteAndCompare(*tdb, copy, table, tdb->readTable(table).location(0), tally);
                if (HasFatalFailure() || tally.deletes == before) return;
            }
        tdb.reset();
        // Every table still reads, by both readers.
        auto reopened = Database::open(copy);
        EXPECT_EQ(reopened->check(), std::vector<std::string>{});
        for (const auto& t : tables)
            EXPECT_EQ(reopened->readTable(t).rowCount(), mdbCount(copy, shellQuoted(t))) << t;
    }
    std::cout << "[ tally    ] " << GetParam() << ": " << tally.tables << " tables, " << tally.indexes
              << " indexes, " << tally.searches << " searches, " << tally.deletes << " deletes, " << tally.refused
              << " refused by relationships\n";
}

INSTANTIATE_TEST_SUITE_P(Files, AccessFile, testing::ValuesIn(accessFiles()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             std::string n = std::filesystem::path(i.param).filename().string();
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// On Access's own file, a row whose key is null in an index that ignores
// nulls was refused as if the file were damaged.
TEST(AccessFileTool, DeletesARowWhoseValueIsNull) {
    TempDir dir;
    const std::string path = dir.copy("access/testIndexPropertiesV2000.mdb");
    const std::string tool = std::string(DORVAK_BINARY_DIR) + "/src/app/dorvak-db";
    const std::size_t before = mdbCount(path, "TableIgnoreNulls1");
    auto run = [&](const std::string& args) { return std::system(("'" + tool + "' " + args + " > /dev/null 2>&1").c_str()); };
    EXPECT_EQ(run("delete '" + path + "' TableIgnoreNulls1 data --null"), 0);
    EXPECT_EQ(mdbCount(path, "TableIgnoreNulls1"), before - 1);
    EXPECT_EQ(run("check '" + path + "'"), 0);
    auto rs = Database::open(path)->readTable("TableIgnoreNulls1");
    std::size_t nulls = 0;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) nulls += rs.isNull(r, std::size_t(rs.columnIndex("data")));
    // Until none is left: then the tool says so and changes nothing.
    for (std::size_t k = 0; k < nulls; ++k) EXPECT_EQ(run("delete '" + path + "' TableIgnoreNulls1 data --null"), 0);
    const auto bytes = bytesOf(path);
    EXPECT_EQ(run("delete '" + path + "' TableIgnoreNulls1 data --null") >> 8, 3);  // not found
    EXPECT_EQ(bytesOf(path), bytes);
    EXPECT_EQ(run("check '" + path + "'"), 0);
}
