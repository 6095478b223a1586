// Taking deletes back on real files: the file byte for byte as before each
// delete, cascades and emptied index pages included; the eight most recent
// deletes kept; and every undo that would meet a file changed since refused
// without writing a byte, to the database or to its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "IndexLeaf.h"
#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/FilePageFile.h"
#include "jet/detail/Format.h"
#include "jet/detail/UndoRecord.h"
#include "support/LockingProcess.h"

using namespace jet;
using jettest::bytesOf;
using jettest::overwrite;
using jettest::TempDir;
namespace fs = std::filesystem;
namespace format = jet::detail::format;

namespace {

std::size_t rowOf(const ResultSet& rs, const std::u16string& code) {
    const auto column = std::size_t(rs.columnIndex("SIFRA"));
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        if (!rs.isNull(r, column) && rs.text(r, column) == code) return r;
    throw std::runtime_error("no row with that code");
}

// Deletes the article `code` through a database of its own, as one run of
// the program does; returns where the row was.
RowLocation deleteArticle(const std::string& path, const std::u16string& code) {
    auto db = Database::open(path);
    ResultSet rs = db->readTable("Dorvak");
    const std::size_t row = rowOf(rs, code);
    const RowLocation at = rs.location(row);
    db->deleteRow(rs, row);
    return at;
}

struct Failure {
    ErrorCategory category;
    std::string message;
};

// The error of an undo through a fresh open of `path`, if any.
std::optional<Failure> undoFails(const std::string& path) {
    try {
        Database::open(path)->undoLastDelete();
    } catch (const Error& e) {
        return Failure{e.category(), e.what()};
    }
    return std::nullopt;
}

std::string recordOf(const std::string& path) { return path + "-undo"; }

}  // namespace

TEST(Undo, TakingDeletesBackInTurnLeavesTheFileByteForByteAsBeforeEach) {
    struct Case {
        const char* what;
        const char* fixture;
        std::vector<std::u16string> codes;
        std::vector<std::size_t> rows;  // each delete's rows, cascaded ones included
    };
    const Case cases[] = {
        {"plain deletes", "demo/Dorvak.mdb", {u"NGK RC-FY518", u"SKF VKMC 81253-7", u"FTE T027848"}, {1, 1, 1}},
        {"a cascade to another table", "relations/Dorvak-cascade.mdb", {u"VAL-232519"}, {4}},
        {"a cascade along a table related to itself", "selfref/Dorvak.mdb", {u"F2", u"C00"}, {1, 12}},
        {"the 100,000-article file", "big/Dorvak-100k.mdb.gz", {u"ATE 24.0426-4332.1"}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.copy(c.fixture);
        std::vector<std::vector<std::uint8_t>> before;
        std::vector<RowLocation> places;
        for (const auto& code : c.codes) {
            before.push_back(bytesOf(path));
            places.push_back(deleteArticle(path, code));
        }
        for (std::size_t i = c.codes.size(); i-- > 0;) {
            // A run of its own: the record outlives the program that deleted.
            const Database::RestoredRow restored = Database::open(path)->undoLastDelete();
            EXPECT_EQ(restored.table, "Dorvak");
            EXPECT_EQ(restored.location, places[i]);
            EXPECT_EQ(restored.rows, c.rows[i]);
            EXPECT_TRUE(bytesOf(path) == before[i]) << "after taking back delete " << i;
        }
        const auto failure = undoFails(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->category, ErrorCategory::NotFound);
        EXPECT_EQ(failure->message, "There is no deletion to undo in '" + path + "'.");
        EXPECT_TRUE(bytesOf(path) == before[0]);
        EXPECT_FALSE(fs::exists(path + "-journal"));
    }
}

// The last row of an index leaf takes the page out of the tree: the page is
// zeroed and freed, its parent and its neighbours rewritten. All of that
// comes back, and of the 37 deletes it took only the eight most recent can
// be taken back.
TEST(Undo, TheEightMostRecentDeletesComeBackAnIndexPageTheyEmptiedIncluded) {
    TempDir dir;
    const std::string path = dir.copy("demo/Dorvak.mdb");
    // Leaf 63 of the NAZIV index, under node 279.
    constexpr std::uint32_t kLeaf = 63;
    const auto rows = jettest::leafRows(bytesOf(path), kLeaf);
    ASSERT_EQ(rows.size(), 37u);

    std::vector<std::vector<std::uint8_t>> before;
    {
        auto db = Database::open(path);
        ResultSet rs = db->readTable("Dorvak");
        for (const RowLocation at : rows) {
            std::size_t row = 0;
            while (!(rs.location(row) == at)) ++row;
            before.push_back(bytesOf(path));
            db->deleteRow(rs, row);
        }
    }
    const auto emptied = bytesOf(path);
    EXPECT_TRUE(std::all_of(emptied.begin() + kLeaf * format::kPageSize,
                            emptied.begin() + (kLeaf + 1) * format::kPageSize, [](auto b) { return b == 0; }))
        << "the last delete did not free the leaf";

    for (std::size_t i = 0; i < jet::detail::UndoRecord::kKeptDeletes; ++i) {
        Database::open(path)->undoLastDelete();
        EXPECT_TRUE(bytesOf(path) == before[before.size() - 1 - i]) << "undo " << i;
    }
    auto db = Database::open(path);
    EXPECT_EQ(db->check(), std::vector<std::string>{});
    const auto failure = undoFails(path);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->category, ErrorCategory::NotFound);
    EXPECT_TRUE(bytesOf(path) == before[before.size() - jet::detail::UndoRecord::kKeptDeletes]);
}

// Another program's change to a page the delete wrote (an edit, an insert
// that counts one row more, a delete of its own), a file put in place of the
// one the delete changed, a file grown since, a record that fails its
// checksum: the undo is refused, says why, and writes nothing.
TEST(Undo, AnUndoAfterTheFileChangedIsRefusedAndWritesNothing) {
    struct Case {
        const char* what;
        // Changes the file at `path` after `row` of table Dorvak (defined from
        // `tablePage`) was deleted; returns true when putting the bytes back
        // in place makes the undo possible again.
        std::function<bool(const TempDir&, const std::string& path, RowLocation row, std::uint32_t tablePage)>
            change;
        const char* says;
    };
    auto editPage = [](const std::string& path, std::uint64_t offset) {
        auto bytes = bytesOf(path);
        bytes.at(offset) ^= 0x5A;
        overwrite(path, bytes);
    };
    const Case cases[] = {
        {"another program edits the row's page",
         [&](const TempDir&, const std::string& path, RowLocation row, std::uint32_t) {
             editPage(path, std::uint64_t(row.page + 1) * format::kPageSize - 1);
             return true;
         },
         "has been written since"},
        {"another program inserts a row: the table counts one more",
         [&](const TempDir&, const std::string& path, RowLocation, std::uint32_t tablePage) {
             editPage(path, std::uint64_t(tablePage) * format::kPageSize + format::kTdefRowCountOffset);
             return true;
         },
         "has been written since"},
        {"another program deletes a row of the same table",
         [](const TempDir& dir, const std::string& path, RowLocation, std::uint32_t) {
             fs::create_directory(dir.path() / "elsewhere");
             const std::string other = (dir.path() / "elsewhere" / "Dorvak.mdb").string();
             fs::copy_file(path, other);
             deleteArticle(other, u"FTE T027848");
             overwrite(path, bytesOf(other));
             return true;
         },
         "has been written since"},
        {"a copy of the file is put in its place",
         [](const TempDir& dir, const std::string& path, RowLocation, std::uint32_t) {
             const std::string copy = (dir.path() / "copy.mdb").string();
             fs::copy_file(path, copy);
             fs::rename(copy, path);
             return false;
         },
         "is not the one it was made in"},
        {"the file grew",
         [](const TempDir&, const std::string& path, RowLocation, std::uint32_t) {
             auto bytes = bytesOf(path);
             bytes.resize(bytes.size() + format::kPageSize);
             overwrite(path, bytes);
             return false;
         },
         "bytes long"},
        {"the record fails its checksum",
         [&](const TempDir&, const std::string& path, RowLocation, std::uint32_t) {
             editPage(recordOf(path), 100);
             return false;
         },
         "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.copy("demo/Dorvak.mdb");
        const auto original = bytesOf(path);
        std::uint32_t tablePage = 0;
        {
            jet::detail::DatabaseImpl db(path, std::make_unique<jet::detail::FilePageFile>(path));
            tablePage = db.table("Dorvak").firstPage;
        }
        const RowLocation row = deleteArticle(path, u"NGK RC-FY518");
        const auto deleted = bytesOf(path);
        const bool revertible = c.change(dir, path, row, tablePage);
        const auto changed = bytesOf(path);
        const auto record = bytesOf(recordOf(path));

        const auto failure = undoFails(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->category, ErrorCategory::Conflict);
        EXPECT_NE(failure->message.find(c.says), std::string::npos) << failure->message;
        EXPECT_NE(failure->message.find("Nothing was changed."), std::string::npos) << failure->message;
        EXPECT_TRUE(bytesOf(path) == changed);
        EXPECT_TRUE(bytesOf(recordOf(path)) == record);
        EXPECT_FALSE(fs::exists(path + "-journal"));

        if (!revertible) continue;
        // The refusal dropped nothing: with the pages as the delete left them
        // the delete comes back.
        overwrite(path, deleted);
        EXPECT_FALSE(undoFails(path));
        EXPECT_TRUE(bytesOf(path) == original);
    }
}

// The same rules as for a delete: a price list or folder nobody may write,
// and another program holding the file, refuse the undo untouched; through
// a link to the file the record beside the real file is found.
TEST(Undo, AnUndoFollowsTheDeletesRulesForLocksReadOnlyFilesAndLinks) {
    for (const char* protect : {"file", "folder"}) {
        SCOPED_TRACE(protect);
        TempDir dir;
        const std::string path = dir.copy("edge/Dorvak.mdb");
        deleteArticle(path, u"KOD1");
        const auto deleted = bytesOf(path);
        const fs::path target = std::string(protect) == "file" ? fs::path(path) : dir.path();
        const auto writable = fs::status(target).permissions();
        fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const auto failure = undoFails(path);
        fs::permissions(target, writable);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->category, ErrorCategory::ReadOnly) << failure->message;
        EXPECT_TRUE(bytesOf(path) == deleted);
    }

    TempDir dir;
    const std::string path = dir.copy("edge/Dorvak.mdb");
    const auto original = bytesOf(path);
    deleteArticle(path, u"KOD1");
    const auto deleted = bytesOf(path);
    jet::detail::FilePageFile::setLockWait(std::chrono::milliseconds(200));
    {
        // Jet's own lock on an open database, beyond the end of the file.
        jet::test::LockingProcess access(path, jet::test::LockingProcess::Kind::ByteRange, true, 0x10000001, 1);
        ASSERT_TRUE(access.held());
        const auto failure = undoFails(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->category, ErrorCategory::Locked) << failure->message;
        EXPECT_TRUE(bytesOf(path) == deleted);
    }
    jet::detail::FilePageFile::setLockWait(std::chrono::milliseconds(2000));

    fs::create_directory(dir.path() / "link");
    fs::create_symlink(path, dir.path() / "link" / "Dorvak.mdb");
    Database::open((dir.path() / "link" / "Dorvak.mdb").string())->undoLastDelete();
    EXPECT_TRUE(bytesOf(path) == original);
    EXPECT_FALSE(fs::exists(dir.path() / "link" / "Dorvak.mdb-undo"));
}

// The record's limits: the eight most recent deletes, a megabyte of page
// images, and a delete too large for it kept without its images, so that the
// undo can say why, with the deletes before it dropped.
TEST(Undo, TheRecordKeepsTheMostRecentDeletesWithinItsLimits) {
    using jet::detail::PageChanges;
    using jet::detail::UndoEntry;
    using jet::detail::UndoRecord;
    auto entry = [](std::uint32_t row, std::size_t pages, std::uint64_t inode = 1) {
        UndoEntry e;
        e.file = {1, inode};
        e.fileSize = 1 << 30;
        e.table = "Dorvak";
        e.row = {row, 0};
        e.rows = 1;
        e.pageCount = std::uint32_t(pages);
        for (std::uint32_t p = 0; p < pages; ++p)
            e.pages.stage(p, std::vector<std::uint8_t>(format::kPageSize, 1),
                          std::vector<std::uint8_t>(format::kPageSize, 2));
        return e;
    };
    auto rowsOf = [](const UndoRecord& r) {
        std::vector<std::uint32_t> rows;
        for (const auto& e : r.entries()) rows.push_back(e.row.page);
        return rows;
    };
    UndoRecord record;
    for (std::uint32_t i = 1; i <= 10; ++i) record.add(entry(i, 4));
    EXPECT_EQ(rowsOf(record), (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 8, 9, 10}));

    // 60 pages each: two fit in a megabyte beside two of the small ones.
    record.add(entry(11, 60));
    record.add(entry(12, 60));
    EXPECT_EQ(rowsOf(record), (std::vector<std::uint32_t>{9, 10, 11, 12}));

    record.add(entry(13, 4, 2));  // a file put in place of the first
    EXPECT_EQ(rowsOf(record), (std::vector<std::uint32_t>{13}));

    record.add(entry(14, 200));
    ASSERT_EQ(rowsOf(record), (std::vector<std::uint32_t>{14}));
    EXPECT_FALSE(record.entries().back().kept);
    EXPECT_EQ(record.entries().back().pageCount, 200u);

    // What an undo finds of such a delete on disk.
    TempDir dir;
    const std::string path = dir.copy("edge/Dorvak.mdb");
    deleteArticle(path, u"KOD1");
    auto onDisk = UndoRecord::read(path, jet::detail::JournalFileSystem::real());
    ASSERT_EQ(onDisk.entries().size(), 1u);
    UndoEntry large = onDisk.entries().back();
    for (std::uint32_t p = 1000; p < 1200; ++p)
        large.pages.stage(p, std::vector<std::uint8_t>(format::kPageSize, 1),
                          std::vector<std::uint8_t>(format::kPageSize, 2));
    large.pageCount = std::uint32_t(large.pages.pages().size());
    onDisk.add(large);
    onDisk.write(path, jet::detail::JournalFileSystem::real());
    const auto deleted = bytesOf(path);
    const auto failure = undoFails(path);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->category, ErrorCategory::Conflict);
    EXPECT_NE(failure->message.find("more than are kept"), std::string::npos) << failure->message;
    EXPECT_TRUE(bytesOf(path) == deleted);
}
