// A delete interrupted anywhere — an I/O error, a power cut at any write or
// flush with unflushed writes kept, dropped or torn, a killed process —
// leaves the file reading exactly as before or exactly as after, and its
// undo record agreeing: the delete comes back from "after", and "before" has
// nothing to take back. An undo interrupted anywhere does the same.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "IndexLeaf.h"
#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Journal.h"
#include "jet/detail/RowDeleter.h"
#include "jet/detail/RowRestorer.h"
#include "support/FaultInjectingPageFile.h"

using namespace jet;
using namespace jet::detail;
using jet::test::FaultInjectingPageFile;
using jet::test::FaultPlan;
using jet::test::MemoryJournalFileSystem;
using jet::test::SimulatedCrash;
using jettest::TempDir;

namespace {

const std::string kPath = "/nonexistent-dorvak-test/Dorvak.mdb";

bool longRun() { return std::getenv("DORVAK_LONG_TESTS") != nullptr; }

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bigFixture() {
    static std::vector<std::uint8_t> bytes = [] {
        TempDir dir;
        return readFile(dir.copy("big/Dorvak-100k.mdb.gz", "big.mdb"));
    }();
    return bytes;
}

struct Memory {
    std::shared_ptr<FaultInjectingPageFile> file;
    std::unique_ptr<DatabaseImpl> db;
    Memory(const std::vector<std::uint8_t>& bytes, FaultPlan& plan)
        : file(std::make_shared<FaultInjectingPageFile>(bytes, plan)),
          db(std::make_unique<DatabaseImpl>(kPath, jet::test::share(file))) {}
};

// The row of table Dorvak whose code is `code`.
std::size_t rowOf(const std::vector<std::uint8_t>& bytes, const std::u16string& code) {
    FaultPlan p;
    Memory m(bytes, p);
    ResultSet rs = m.db->readTable("Dorvak");
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        if (rs.text(r, std::size_t(rs.columnIndex("SIFRA"))) == code) return r;
    ADD_FAILURE() << "no row with that code";
    return 0;
}

struct CrashCounts {
    int runs = 0, before = 0, after = 0;
};

// What an undo of `file` as a restarted program finds does, checked against
// the two states the file may be in: `deleted` (the delete in the file) comes
// back as `original`, and `original` has nothing to take back.
void undoAgrees(FaultInjectingPageFile& file, MemoryJournalFileSystem& fs, const std::vector<std::uint8_t>& original,
                const std::vector<std::uint8_t>& deleted, const std::string& where) {
    const bool wasDeleted = file.current() == deleted;
    Journal writer(kPath, file, fs);
    try {
        undoLastDeleteInFile(kPath, file, writer, fs);
        EXPECT_TRUE(wasDeleted) << where << ": took back a delete that was not in the file";
    } catch (const Error& e) {
        EXPECT_FALSE(wasDeleted) << where << ": " << e.what();
        EXPECT_EQ(e.category(), ErrorCategory::NotFound) << where << ": " << e.what();
    }
    EXPECT_TRUE(file.current() == original) << where;
}

// The delete of row `row` with nothing going wrong: the snapshot it was made
// from (every run of the same file reads the same one), the file it leaves,
// which passes the check as the file before it did, and how many points it
// passes.
struct CleanDelete {
    ResultSet snapshot;
    std::vector<std::uint8_t> after;
    int points = 0;
};
CleanDelete cleanDelete(const std::vector<std::uint8_t>& before, std::size_t row) {
    FaultPlan counting;
    Memory clean(before, counting);
    MemoryJournalFileSystem cleanFs(counting);
    EXPECT_EQ(clean.db->check(), std::vector<std::string>{});
    const ResultSet snapshot = clean.db->readTable("Dorvak");
    deleteRowInFile(*clean.db, snapshot, row, cleanFs);
    EXPECT_EQ(clean.db->check(), std::vector<std::string>{});
    return {snapshot, clean.file->current(), counting.points()};
}

// Deletes row `row` of `table` from `before` with the plan armed at every
// point in turn, and checks what a restart finds.
CrashCounts crashEverywhere(const std::vector<std::uint8_t>& before, std::size_t row, int seeds) {
    CrashCounts counts;
    const auto [snapshot, after, points] = cleanDelete(before, row);

    for (int target = 0; target <= points; ++target) {
        for (bool tear : {false, true}) {
            for (int seed = 0; seed < seeds; ++seed) {
                FaultPlan plan;
                plan.arm(target, FaultPlan::Mode::Crash, tear);
                Memory m(before, plan);
                MemoryJournalFileSystem fs(plan);
                try {
                    deleteRowInFile(*m.db, snapshot, row, fs);
                } catch (const SimulatedCrash&) {
                }
                std::mt19937 rng(unsigned(target * 977 + seed * 31 + tear));
                auto image = m.file->crashImage(rng);
                auto journals = fs.crashImage(rng);
                m.db.reset();

                FaultPlan fresh;
                FaultInjectingPageFile restarted(image, fresh);
                MemoryJournalFileSystem restartedFs(fresh);
                restartedFs.restore(journals);
                recoverJournal(kPath, restarted, restartedFs);
                bool isBefore = restarted.current() == before, isAfter = restarted.current() == after;
                const std::string where = "crash at point " + std::to_string(target) + " of " +
                                          std::to_string(points) + ", tear " + std::to_string(tear) + ", seed " +
                                          std::to_string(seed);
                EXPECT_TRUE(isBefore || isAfter) << where;
                undoAgrees(restarted, restartedFs, before, after, where);
                ++counts.runs;
                counts.before += isBefore;
                counts.after += isAfter;
            }
        }
    }
    return counts;
}

// Every failing point: the error reaches the caller, the file is as before
// (as after, for a fault past the commit point: the folder flush after the
// journal's removal), and once the file was touched the writer refuses to go
// on.
void failEverywhere(const std::vector<std::uint8_t>& before, std::size_t row) {
    const auto [snapshot, after, points] = cleanDelete(before, row);
    for (int target = 0; target < points; ++target) {
        FaultPlan plan;
        plan.arm(target, FaultPlan::Mode::FailIo);
        Memory m(before, plan);
        MemoryJournalFileSystem fs(plan);
        EXPECT_THROW(deleteRowInFile(*m.db, snapshot, row, fs), Error) << "point " << target;
        const bool committed = target == points - 1;
        EXPECT_TRUE(m.file->current() == (committed ? after : before)) << "point " << target;
        if (m.db->writer(fs).failed()) {
            try {
                deleteRowInFile(*m.db, snapshot, row, fs);
                ADD_FAILURE() << "a failed writer wrote again, point " << target;
            } catch (const Error& e) {
                EXPECT_EQ(e.category(), ErrorCategory::Io);
            }
        } else {
            // Nothing was touched: the same delete may simply be tried again.
            deleteRowInFile(*m.db, snapshot, row, fs);
            EXPECT_TRUE(m.file->current() == after) << "point " << target;
        }
    }
}

// Deletes on a disk that `plan` may fail, then opens the file again on the
// same disk: the open rolls back first, before it reads anything.
void deleteThenReopen(Memory& m, MemoryJournalFileSystem& fs, const ResultSet& snapshot, std::size_t row) {
    try {
        deleteRowInFile(*m.db, snapshot, row, fs);
    } catch (const Error&) {
    }
    m.db.reset();
    try {
        recoverJournal(kPath, *m.file, fs);
    } catch (const Error&) {
    }
}

// A disk that fails once and then dies: an I/O error at each point of the
// delete, then every point failing from each later one on, through the
// recovery at the next open. Once the disk works again the file is exactly
// as before or as after, both of which pass the check.
int failThenDie(const std::vector<std::uint8_t>& before, std::size_t row) {
    const auto [snapshot, after, deletePoints] = cleanDelete(before, row);
    int pairs = 0;
    for (int first = 0; first < deletePoints; ++first) {
        // The points of the delete and of the next open with the one fault alone.
        FaultPlan single;
        single.arm(first, FaultPlan::Mode::FailIo);
        {
            Memory m(before, single);
            MemoryJournalFileSystem fs(single);
            deleteThenReopen(m, fs, snapshot, row);
        }
        for (int dead = first + 1; dead <= single.points(); ++dead) {
            ++pairs;
            FaultPlan plan;
            plan.armDying(first, dead);
            Memory m(before, plan);
            MemoryJournalFileSystem fs(plan);
            deleteThenReopen(m, fs, snapshot, row);

            FaultPlan fresh;
            FaultInjectingPageFile back(m.file->current(), fresh);
            MemoryJournalFileSystem backFs(fresh);
            backFs.restore(fs.current());
            recoverJournal(kPath, back, backFs);
            EXPECT_TRUE(back.current() == before || back.current() == after)
                << "fault at " << first << " of " << deletePoints << ", dead from " << dead;
        }
    }
    return pairs;
}

// A file with row `row` of table Dorvak deleted from `original`, and the
// folder beside it holding its record, ready for an undo.
struct Deleted {
    std::vector<std::uint8_t> original, deleted;
    std::map<std::string, std::vector<std::uint8_t>> folder;
};
Deleted deleteInMemory(const std::vector<std::uint8_t>& original, std::size_t row) {
    FaultPlan plan;
    Memory m(original, plan);
    MemoryJournalFileSystem fs(plan);
    ResultSet rs = m.db->readTable("Dorvak");
    deleteRowInFile(*m.db, rs, row, fs);
    return {original, m.file->current(), fs.current()};
}

// How many points an undo of `d` passes with nothing going wrong; it must
// give the file back as it was.
int undoPoints(const Deleted& d) {
    FaultPlan counting;
    FaultInjectingPageFile file(d.deleted, counting);
    MemoryJournalFileSystem fs(counting);
    fs.restore(d.folder);
    Journal writer(kPath, file, fs);
    undoLastDeleteInFile(kPath, file, writer, fs);
    EXPECT_TRUE(file.current() == d.original);
    return counting.points();
}

// The undo of `d` with the plan armed at every point in turn: what a restart
// finds is the file with the delete or without it, and the record agrees.
CrashCounts undoCrashEverywhere(const Deleted& d, int seeds) {
    const int points = undoPoints(d);
    CrashCounts counts;
    for (int target = 0; target <= points; ++target) {
        for (bool tear : {false, true}) {
            for (int seed = 0; seed < seeds; ++seed) {
                FaultPlan plan;
                plan.arm(target, FaultPlan::Mode::Crash, tear);
                FaultInjectingPageFile file(d.deleted, plan);
                MemoryJournalFileSystem fs(plan);
                fs.restore(d.folder);
                Journal writer(kPath, file, fs);
                try {
                    undoLastDeleteInFile(kPath, file, writer, fs);
                } catch (const SimulatedCrash&) {
                }
                std::mt19937 rng(unsigned(target * 7919 + seed * 17 + tear));
                auto image = file.crashImage(rng);
                auto folder = fs.crashImage(rng);

                FaultPlan fresh;
                FaultInjectingPageFile restarted(image, fresh);
                MemoryJournalFileSystem restartedFs(fresh);
                restartedFs.restore(folder);
                recoverJournal(kPath, restarted, restartedFs);
                const std::string where = "undo crashed at point " + std::to_string(target) + " of " +
                                          std::to_string(points) + ", tear " + std::to_string(tear) + ", seed " +
                                          std::to_string(seed);
                const bool stillDeleted = restarted.current() == d.deleted;
                const bool undone = restarted.current() == d.original;
                EXPECT_TRUE(stillDeleted || undone) << where;
                undoAgrees(restarted, restartedFs, d.original, d.deleted, where);
                ++counts.runs;
                counts.before += stillDeleted;
                counts.after += undone;
            }
        }
    }
    return counts;
}

// An I/O error at every point of the undo: reported, with the file still
// holding the delete, unless the error came once the undo was committed (the
// journal's last folder flush reports it; the record rewritten after it
// does not, as the next undo passes over the delete all the same). A writer
// that failed after touching the file refuses to go on; whatever the disk
// holds, the next open and undo agree with it.
void undoFailEverywhere(const Deleted& d) {
    const int points = undoPoints(d);
    for (int target = 0; target < points; ++target) {
        const std::string where = "undo failing at point " + std::to_string(target);
        FaultPlan plan;
        plan.arm(target, FaultPlan::Mode::FailIo);
        FaultInjectingPageFile file(d.deleted, plan);
        MemoryJournalFileSystem fs(plan);
        fs.restore(d.folder);
        Journal writer(kPath, file, fs);
        bool reported = false;
        try {
            undoLastDeleteInFile(kPath, file, writer, fs);
        } catch (const Error& e) {
            reported = true;
            EXPECT_EQ(e.category(), ErrorCategory::Io) << where << ": " << e.what();
        }
        const bool undone = file.current() == d.original;
        EXPECT_TRUE(undone || file.current() == d.deleted) << where;
        EXPECT_TRUE(reported || undone) << where << ": reported success with the delete still in the file";
        if (writer.failed()) {
            const auto bytes = file.current();
            EXPECT_THROW(undoLastDeleteInFile(kPath, file, writer, fs), Error) << where;
            EXPECT_TRUE(file.current() == bytes) << where << ": a failed writer wrote again";
        }

        FaultPlan fresh;
        FaultInjectingPageFile reopened(file.current(), fresh);
        MemoryJournalFileSystem reopenedFs(fresh);
        reopenedFs.restore(fs.current());
        recoverJournal(kPath, reopened, reopenedFs);
        undoAgrees(reopened, reopenedFs, d.original, d.deleted, where);
    }
}

std::size_t rowAt(const ResultSet& rs, RowLocation at) {
    for (std::size_t row = 0; row < rs.rowCount(); ++row)
        if (rs.location(row) == at) return row;
    ADD_FAILURE() << "no row at " << at.page << ":" << at.row;
    return 0;
}

// The delete that empties leaf 63 of demo's NAZIV index, taking the page out
// of its tree: every other row of the leaf is gone before it.
Deleted emptyingAnIndexPage() {
    auto bytes = jettest::fixtureBytes("demo/Dorvak.mdb");
    const auto rows = jettest::leafRows(bytes, 63);
    {
        FaultPlan plan;
        Memory m(bytes, plan);
        MemoryJournalFileSystem fs(plan);
        ResultSet rs = m.db->readTable("Dorvak");
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) deleteRowInFile(*m.db, rs, rowAt(rs, rows[i]), fs);
        bytes = m.file->current();
    }
    FaultPlan plan;
    Memory m(bytes, plan);
    return deleteInMemory(bytes, rowAt(m.db->readTable("Dorvak"), rows.back()));
}

}  // namespace

TEST(DeleteCrash, ACrashAtEveryWriteAndFlushOfADeleteOnTheBigFileLeavesBeforeOrAfter) {
    auto before = bigFixture();
    ASSERT_FALSE(before.empty());
    CrashCounts c = crashEverywhere(before, 54321, longRun() ? 8 : 2);
    EXPECT_GT(c.before, 0);
    EXPECT_GT(c.after, 0);
    RecordProperty("crash_runs", c.runs);
    std::printf("big file: %d crash runs, %d before, %d after\n", c.runs, c.before, c.after);
}

TEST(DeleteCrash, ACrashDuringACascadeOrAnEmptyingIndexLeavesBeforeOrAfter) {
    struct Case {
        const char* fixture;
        std::size_t row;
    };
    // Cascades write two tables; the edge file's last rows empty index pages.
    for (const Case& c : {Case{"relations/Dorvak-cascade.mdb", 0}, Case{"edge/Dorvak.mdb", 7}}) {
        auto before = jettest::fixtureBytes(c.fixture);
        // Find the row of the cascade file with orders.
        std::size_t row = c.row;
        if (std::string(c.fixture).find("cascade") != std::string::npos) {
            FaultPlan p;
            Memory m(before, p);
            ResultSet rs = m.db->readTable("Dorvak");
            for (std::size_t r = 0; r < rs.rowCount(); ++r)
                if (rs.text(r, std::size_t(rs.columnIndex("SIFRA"))) == u"VAL-232519") row = r;
        }
        CrashCounts counts = crashEverywhere(before, row, 4);
        EXPECT_GT(counts.after, 0) << c.fixture;
    }
}

TEST(DeleteCrash, AnIoErrorAtAnyPointIsReportedAndLeavesTheFileAsBeforeUnlessPastTheCommitPoint) {
    failEverywhere(jettest::fixtureBytes("edge/Dorvak.mdb"), 100);
    failEverywhere(bigFixture(), 777);
}

TEST(DeleteCrash, AnIoErrorThenADyingDiskLeaveTheFileBeforeOrAfter) {
    // The edge file's row 7 empties index pages; the cascade writes two tables.
    int pairs = failThenDie(jettest::fixtureBytes("edge/Dorvak.mdb"), 7);
    auto cascade = jettest::fixtureBytes("relations/Dorvak-cascade.mdb");
    pairs += failThenDie(cascade, rowOf(cascade, u"VAL-232519"));
    if (longRun()) pairs += failThenDie(bigFixture(), 54321);
    std::printf("fault pairs: %d\n", pairs);
}

TEST(DeleteCrash, AProcessKilledWhileDeletingLeavesAConsistentFile) {
    const int rounds = longRun() ? 60 : 4;
    int journalsLeft = 0;
    std::mt19937 rng(7);
    TempDir dir;
    for (int round = 0; round < rounds; ++round) {
        std::string path = dir.copy("demo/Dorvak.mdb");
        std::map<std::pair<std::uint32_t, std::uint16_t>, std::u16string> original;
        {
            auto db = Database::open(path);
            ResultSet rs = db->readTable("Dorvak");
            for (std::size_t r = 0; r < rs.rowCount(); ++r)
                original[{rs.location(r).page, rs.location(r).row}] =
                    rs.text(r, 1) + u"|" + rs.text(r, 2) + u"|" + std::u16string(1, char16_t(rs.number(r, 3) * 100));
        }
        // A reader that has the file open through the crash must not see
        // the half-written pages either.
        auto reader = Database::open(path);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                auto db = Database::open(path);
                ResultSet rs = db->readTable("Dorvak");
                std::mt19937 r{unsigned(round)};
                while (rs.rowCount() > 0) {
                    const std::size_t row = r() % rs.rowCount();
                    db->deleteRow(rs, row);
                    rs.removeRow(row);
                }
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the deleting child failed";

        bool hadJournal = std::filesystem::exists(path + "-journal");
        journalsLeft += hadJournal;
        EXPECT_EQ(reader->check(), std::vector<std::string>{}) << "round " << round;
        reader.reset();
        auto db = Database::open(path);
        EXPECT_EQ(db->check(), std::vector<std::string>{}) << "round " << round;
        ResultSet rs = db->readTable("Dorvak");
        for (std::size_t r = 0; r < rs.rowCount(); ++r) {
            auto it = original.find({rs.location(r).page, rs.location(r).row});
            ASSERT_NE(it, original.end());
            EXPECT_EQ(it->second, rs.text(r, 1) + u"|" + rs.text(r, 2) + u"|" +
                                      std::u16string(1, char16_t(rs.number(r, 3) * 100)));
        }
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    }
    std::printf("kill rounds: %d, %d left a journal\n", rounds, journalsLeft);
}

TEST(DeleteCrash, SearchesInOneProcessWhileAnotherDeletesSeeNoErrorsAndTheFileStaysConsistent) {
    TempDir dir;
    std::string path = dir.copy("demo/Dorvak.mdb");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            auto db = Database::open(path);
            for (int i = 0; i < 150; ++i) {
                ResultSet rs = db->execute("select * from Dorvak\r\nwhere SIFRA like ?", {u"BOS%"});
                if (rs.rowCount() > 546 || rs.rowCount() < 546 - 40) code = 4;
            }
        } catch (...) {
            code = 5;
        }
        ::_exit(code);
    }
    {
        auto db = Database::open(path);
        ResultSet rs = db->execute("select * from Dorvak\r\nwhere SIFRA like ?", {u"BOS%"});
        for (int i = 0; i < 40; ++i) {
            const std::size_t row = std::size_t(i * 7) % rs.rowCount();
            db->deleteRow(rs, row);
            rs.removeRow(row);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Database::open(path)->check(), std::vector<std::string>{});
}

TEST(DeleteCrash, ACrashAtEveryWriteAndFlushOfAnUndoLeavesTheFileWithTheDeleteOrWithout) {
    auto big = bigFixture();
    auto cascade = jettest::fixtureBytes("relations/Dorvak-cascade.mdb");
    struct Case {
        const char* what;
        Deleted deleted;
    };
    const Case cases[] = {
        {"a plain delete on the big file", deleteInMemory(big, 54321)},
        {"a cascade", deleteInMemory(cascade, rowOf(cascade, u"VAL-232519"))},
        {"a delete that emptied an index page", emptyingAnIndexPage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashCounts counts = undoCrashEverywhere(c.deleted, longRun() ? 8 : 2);
        EXPECT_GT(counts.before, 0);
        EXPECT_GT(counts.after, 0);
        std::printf("%s: %d undo crash runs, %d with the delete, %d without\n", c.what, counts.runs, counts.before,
                    counts.after);
    }
}

TEST(DeleteCrash, AnIoErrorAtAnyPointOfAnUndoIsReportedOrLeavesTheDeleteTakenBack) {
    auto cascade = jettest::fixtureBytes("relations/Dorvak-cascade.mdb");
    undoFailEverywhere(deleteInMemory(cascade, rowOf(cascade, u"VAL-232519")));
    undoFailEverywhere(emptyingAnIndexPage());
}
