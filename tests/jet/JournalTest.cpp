// The journal's promise: whatever fails or crashes where, the file reads as
// before or as after the write, and a failed writer refuses to go on.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "jet/Error.h"
#include "jet/detail/Format.h"
#include "jet/detail/Journal.h"
#include "support/FaultInjectingPageFile.h"

using namespace jet;
using namespace jet::detail;
using jet::test::FaultInjectingPageFile;
using jet::test::FaultPlan;
using jet::test::MemoryJournalFileSystem;
using jet::test::SimulatedCrash;

namespace {

constexpr std::size_t kPages = 8;
const std::string kDb = "/db/Dorvak.mdb";

std::vector<std::uint8_t> page(std::uint8_t fill) {
    return std::vector<std::uint8_t>(format::kPageSize, fill);
}

std::vector<std::uint8_t> fileOf(const std::vector<std::uint8_t>& fills) {
    std::vector<std::uint8_t> bytes;
    for (auto f : fills) {
        auto p = page(f);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

struct Scenario {
    std::vector<std::uint8_t> before = fileOf({0, 1, 2, 3, 4, 5, 6, 7});
    std::vector<std::uint8_t> after = fileOf({0, 0x11, 2, 0x33, 4, 5, 6, 0x77});
    PageChanges changes;
    Scenario() {
        changes.stage(1, page(1), page(0x11));
        changes.stage(3, page(3), page(0x33));
        changes.stage(7, page(7), page(0x77));
    }
    // How many points the write passes with nothing going wrong.
    int points() const {
        FaultPlan counting;
        FaultInjectingPageFile db(before, counting);
        MemoryJournalFileSystem fs(counting);
        Journal(kDb, db, fs).commit(changes);
        return counting.points();
    }
};

// Restarts after a crash at the plan's current state and recovers.
std::vector<std::uint8_t> restartAndRecover(FaultInjectingPageFile& db, MemoryJournalFileSystem& fs,
                                            unsigned seed) {
    std::mt19937 rng(seed);
    auto dbImage = db.crashImage(rng);
    auto journals = fs.crashImage(rng);
    FaultPlan fresh;
    FaultInjectingPageFile reopened(dbImage, fresh);
    MemoryJournalFileSystem restartedFs(fresh);
    restartedFs.restore(journals);
    recoverJournal(kDb, reopened, restartedFs);
    EXPECT_FALSE(restartedFs.exists(journalPath(kDb)));
    return reopened.current();
}

// Writes on a disk that `plan` may fail, then opens the file again on the
// same disk, as a restarted program would.
void writeThenReopen(const Scenario& s, FaultInjectingPageFile& db, MemoryJournalFileSystem& fs) {
    Journal journal(kDb, db, fs);
    try {
        journal.commit(s.changes);
    } catch (const Error&) {
    }
    if (journal.failed()) {
        const auto bytes = db.current();
        EXPECT_THROW(journal.commit(s.changes), Error);
        EXPECT_EQ(db.current(), bytes) << "a failed writer wrote again";
    }
    try {
        recoverJournal(kDb, db, fs);
    } catch (const Error&) {
    }
}

// What the next open finds once the disk works again.
std::vector<std::uint8_t> recoverOnAGoodDisk(const std::vector<std::uint8_t>& image,
                                             const std::map<std::string, std::vector<std::uint8_t>>& journals) {
    FaultPlan fresh;
    FaultInjectingPageFile reopened(image, fresh);
    MemoryJournalFileSystem restartedFs(fresh);
    restartedFs.restore(journals);
    recoverJournal(kDb, reopened, restartedFs);
    EXPECT_FALSE(restartedFs.exists(journalPath(kDb)));
    return reopened.current();
}

}  // namespace

TEST(Journal, CommitWritesEveryPageAndLeavesNoJournal) {
    Scenario s;
    FaultPlan plan;
    FaultInjectingPageFile db(s.before, plan);
    MemoryJournalFileSystem fs(plan);
    Journal journal(kDb, db, fs);
    journal.commit(s.changes);
    EXPECT_EQ(db.current(), s.after);
    EXPECT_FALSE(fs.exists(journalPath(kDb)));
    EXPECT_EQ(journal.state(), Journal::State::Idle);
}

TEST(Journal, ACrashAtAnyPointLeavesTheFileBeforeOrAfter) {
    Scenario s;
    const int points = s.points();
    ASSERT_GT(points, 5);
    int sawBefore = 0, sawAfter = 0;
    // One target past the last point: the power goes after the commit returned.
    for (int target = 0; target <= points; ++target) {
        for (bool tear : {false, true}) {
            for (unsigned seed = 0; seed < 8; ++seed) {
                FaultPlan plan;
                plan.arm(target, FaultPlan::Mode::Crash, tear);
                FaultInjectingPageFile db(s.before, plan);
                MemoryJournalFileSystem fs(plan);
                Journal journal(kDb, db, fs);
                if (target < points)
                    EXPECT_THROW(journal.commit(s.changes), SimulatedCrash);
                else
                    journal.commit(s.changes);
                auto bytes = restartAndRecover(db, fs, seed * 31 + target);
                bool isBefore = bytes == s.before, isAfter = bytes == s.after;
                EXPECT_TRUE(isBefore || isAfter) << "crash at point " << target << " tear " << tear
                                                 << " seed " << seed;
                sawBefore += isBefore;
                sawAfter += isAfter;
            }
        }
    }
    // Both outcomes must occur, or the loop did not reach both sides of the commit point.
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawAfter, 0);
}

TEST(Journal, AnIoErrorLeavesTheFileAsBeforeUnlessCommittedAndFailureIsStickyOnceTheFileWasTouched) {
    Scenario s;
    for (int target = 0, points = s.points(); target < points; ++target) {
        FaultPlan plan;
        plan.arm(target, FaultPlan::Mode::FailIo);
        FaultInjectingPageFile db(s.before, plan);
        MemoryJournalFileSystem fs(plan);
        Journal journal(kDb, db, fs);
        try {
            journal.commit(s.changes);
            ADD_FAILURE() << "no error at point " << target;
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Io);
        }
        // The last point, the folder flush after the journal's removal, lies
        // past the commit point: the write stands and nothing more is
        // written. Before it the file is as it was.
        const bool committed = target == points - 1;
        const auto& expected = committed ? s.after : s.before;
        EXPECT_EQ(db.current(), expected) << "point " << target;
        // Before the database is touched a retry is allowed; afterwards never.
        bool touched = journal.failed();
        EXPECT_TRUE(touched || !committed);
        if (touched) {
            EXPECT_THROW(journal.commit(s.changes), Error);
            EXPECT_EQ(db.current(), expected);
        } else {
            EXPECT_EQ(journal.state(), Journal::State::Idle);
        }
        // Whatever is left on disk recovers to the same, or to the original
        // when a power cut brings back the journal whose removal was not
        // yet flushed.
        FaultPlan fresh;
        FaultInjectingPageFile reopened(db.current(), fresh);
        MemoryJournalFileSystem restartedFs(fresh);
        std::mt19937 rng(target);
        restartedFs.restore(fs.crashImage(rng));
        recoverJournal(kDb, reopened, restartedFs);
        EXPECT_TRUE(reopened.current() == expected || reopened.current() == s.before) << "point " << target;
    }
}

TEST(Journal, ATornOrForeignJournalIsDiscardedWithoutTouchingTheFile) {
    Scenario s;
    // A complete journal of the originals, taken from a commit that crashed
    // right after the journal was flushed.
    FaultPlan plan;
    FaultInjectingPageFile db(s.before, plan);
    MemoryJournalFileSystem fs(plan);
    plan.arm(4, FaultPlan::Mode::Crash);  // create, write, sync, folder flush, then the first page write
    EXPECT_THROW(Journal(kDb, db, fs).commit(s.changes), SimulatedCrash);
    std::mt19937 rng(1);
    auto journals = fs.crashImage(rng);
    auto complete = journals.at(journalPath(kDb));
    ASSERT_GT(complete.size(), 3 * format::kPageSize);

    // A database whose pages differ from the journal's originals shows
    // whether the journal was applied.
    const auto current = s.after;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> journal;
        bool applied;
    };
    auto flipped = complete;
    flipped[complete.size() - 100] ^= 0x01;
    std::vector<Case> cases = {
        {"complete", complete, true},
        {"cut inside the last record", {complete.begin(), complete.end() - 10}, false},
        {"a flipped byte in a record", flipped, false},
        {"only a header", {complete.begin(), complete.begin() + 36}, false},
        {"empty", {}, false},
        {"not a journal", std::vector<std::uint8_t>(9000, 'x'), false},
    };
    for (const auto& c : cases) {
        FaultPlan fresh;
        FaultInjectingPageFile reopened(current, fresh);
        MemoryJournalFileSystem restartedFs(fresh);
        restartedFs.restore({{journalPath(kDb), c.journal}});
        recoverJournal(kDb, reopened, restartedFs);
        EXPECT_EQ(reopened.current(), c.applied ? s.before : current) << c.what;
        EXPECT_FALSE(restartedFs.exists(journalPath(kDb))) << c.what;
    }
}

// A disk that fails once and then dies: an I/O error at each point of the
// write, then every point failing from each later one on, through the
// recovery at the next open. Once the disk works again, with or without a
// power cut first, the file reads as before or as after.
TEST(Journal, AnIoErrorThenADyingDiskLeaveTheFileBeforeOrAfter) {
    Scenario s;
    const int writePoints = s.points();
    int pairs = 0, sawBefore = 0, sawAfter = 0;
    for (int first = 0; first < writePoints; ++first) {
        // The points of the write and of the next open with the one fault alone.
        FaultPlan single;
        single.arm(first, FaultPlan::Mode::FailIo);
        {
            FaultInjectingPageFile db(s.before, single);
            MemoryJournalFileSystem fs(single);
            writeThenReopen(s, db, fs);
        }
        for (int dead = first + 1; dead <= single.points(); ++dead) {
            ++pairs;
            FaultPlan plan;
            plan.armDying(first, dead);
            FaultInjectingPageFile db(s.before, plan);
            MemoryJournalFileSystem fs(plan);
            writeThenReopen(s, db, fs);
            auto bytes = recoverOnAGoodDisk(db.current(), fs.current());
            EXPECT_TRUE(bytes == s.before || bytes == s.after)
                << "fault at " << first << ", dead from " << dead << ", no power cut";
            sawBefore += bytes == s.before;
            sawAfter += bytes == s.after;
            for (unsigned seed = 0; seed < 4; ++seed) {
                std::mt19937 rng(seed * 7919 + unsigned(first * 97 + dead));
                auto image = db.crashImage(rng);
                bytes = recoverOnAGoodDisk(image, fs.crashImage(rng));
                EXPECT_TRUE(bytes == s.before || bytes == s.after)
                    << "fault at " << first << ", dead from " << dead << ", power cut, seed " << seed;
            }
        }
    }
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawAfter, 0);
    std::printf("journal: %d write points, %d fault pairs\n", writePoints, pairs);
}

// A journal names no file; what it can recognise is the state it left: each
// of its pages holding the original or the new image, whole or torn between
// them at 512-byte sectors, and the file's size unchanged. Any other file
// (a backup copied over the price list after a crash, or a file beside which
// another database's journal was put) is not written; the journal is moved
// aside under a name that says so, and the open fails saying where it went.
TEST(Journal, ACompleteJournalRollsBackOnlyAFileItCanHaveLeft) {
    Scenario s;
    auto journalOf = [](const std::vector<std::uint8_t>& before, const PageChanges& changes) {
        FaultPlan plan;
        FaultInjectingPageFile db(before, plan);
        MemoryJournalFileSystem fs(plan);
        plan.arm(4, FaultPlan::Mode::Crash);  // create, write, sync, folder flush, then the first page write
        EXPECT_THROW(Journal(kDb, db, fs).commit(changes), SimulatedCrash);
        std::mt19937 rng(1);
        auto journals = fs.crashImage(rng);
        EXPECT_EQ(journals.count(journalPath(kDb)), 1u);
        return journals[journalPath(kDb)];
    };
    const auto ours = journalOf(s.before, s.changes);
    // Another price list, twice as long, crashed while changing pages 9 and 12.
    PageChanges otherChanges;
    otherChanges.stage(9, page(9), page(0x99));
    otherChanges.stage(12, page(12), page(0xCC));
    const auto theirs = journalOf(fileOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), otherChanges);

    constexpr std::size_t kSector = 512;
    auto withPage = [&](std::vector<std::uint8_t> file, std::size_t p, auto imageAt) {
        for (std::size_t i = 0; i < format::kPageSize; ++i) file[p * format::kPageSize + i] = imageAt(i);
        return file;
    };
    // Sectors 0, 2 and 5 of page 1 written, page 3 all but its first, page 7 whole.
    auto torn = withPage(s.before, 1, [](std::size_t i) {
        std::size_t sector = i / kSector;
        return std::uint8_t(sector == 0 || sector == 2 || sector == 5 ? 0x11 : 1);
    });
    torn = withPage(torn, 3, [](std::size_t i) { return std::uint8_t(i < kSector ? 3 : 0x33); });
    torn = withPage(torn, 7, [](std::size_t) { return std::uint8_t(0x77); });
    const auto tornInsideASector =
        withPage(s.before, 3, [](std::size_t i) { return std::uint8_t(i < 100 ? 0x33 : 3); });
    auto backup = s.before;
    backup[3 * format::kPageSize + 1000] = 0x42;  // one byte of a journaled page differs from both
    auto longer = s.before;
    longer.resize(longer.size() + format::kPageSize, 0);
    auto shorter = s.before;
    shorter.resize(shorter.size() - format::kPageSize);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const std::vector<std::uint8_t>& journal;
        bool applied;
    };
    const Case cases[] = {
        {"the file as before", s.before, ours, true},
        {"the file as after", s.after, ours, true},
        {"pages torn at sector boundaries", torn, ours, true},
        {"a page torn inside a sector", tornInsideASector, ours, false},
        {"a page holding neither image (a backup)", backup, ours, false},
        {"a file grown by a page", longer, ours, false},
        {"a file cut by a page", shorter, ours, false},
        {"another database's journal", s.before, theirs, false},
    };
    for (const Case& c : cases) {
        FaultPlan fresh;
        FaultInjectingPageFile reopened(c.file, fresh);
        MemoryJournalFileSystem restartedFs(fresh);
        restartedFs.restore({{journalPath(kDb), c.journal}});
        std::string message;
        try {
            recoverJournal(kDb, reopened, restartedFs);
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Conflict) << c.what;
            message = e.what();
        }
        EXPECT_FALSE(restartedFs.exists(journalPath(kDb))) << c.what;
        auto left = restartedFs.current();
        if (c.applied) {
            EXPECT_EQ(message, "") << c.what;
            EXPECT_EQ(reopened.current(), s.before) << c.what;
            EXPECT_TRUE(left.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(reopened.current(), c.file) << c.what;
        if (left.size() != 1) {
            ADD_FAILURE() << c.what << ": " << left.size() << " files left beside the database";
            continue;
        }
        const std::string& aside = left.begin()->first;
        EXPECT_EQ(aside.rfind(journalPath(kDb) + ".orphaned", 0), 0u) << c.what << ": " << aside;
        EXPECT_EQ(left.begin()->second, c.journal) << c.what;
        EXPECT_NE(message.find(aside), std::string::npos) << c.what << ": " << message;
        // The next open finds nothing left to do.
        recoverJournal(kDb, reopened, restartedFs);
        EXPECT_EQ(reopened.current(), c.file) << c.what;
    }

    // A journal that cannot be moved aside stays where it is, and still
    // nothing is written.
    FaultPlan failingRename;
    failingRename.arm(0, FaultPlan::Mode::FailIo);  // the rename is the first point
    FaultInjectingPageFile reopened(backup, failingRename);
    MemoryJournalFileSystem restartedFs(failingRename);
    restartedFs.restore({{journalPath(kDb), ours}});
    try {
        recoverJournal(kDb, reopened, restartedFs);
        ADD_FAILURE() << "recovered into a backup";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), ErrorCategory::Io);
        EXPECT_NE(std::string(e.what()).find("could not be moved aside"), std::string::npos) << e.what();
    }
    EXPECT_EQ(reopened.current(), backup);
    EXPECT_EQ(restartedFs.current(), (std::map<std::string, std::vector<std::uint8_t>>{{journalPath(kDb), ours}}));
}

// Journals and undo records written by earlier builds must read back after
// an upgrade: the checksum stays the standard CRC-32 at every length and
// offset, however it is computed.
TEST(Journal, TheChecksumIsTheStandardCrc32) {
    auto bytewise = [](std::span<const std::uint8_t> bytes) {
        std::uint32_t crc = ~0u;
        for (std::uint8_t b : bytes) {
            crc ^= b;
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    const std::string check = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);
    std::vector<std::uint8_t> bytes(100);
    std::mt19937 rng(5);
    for (auto& b : bytes) b = std::uint8_t(rng());
    for (std::size_t from = 0; from < 9; ++from)
        for (std::size_t length = 0; from + length <= bytes.size(); ++length) {
            const auto part = std::span<const std::uint8_t>(bytes).subspan(from, length);
            ASSERT_EQ(crc32(part), bytewise(part)) << "bytes " << from << " to " << from + length;
            // Continued in two pieces, as the journal's record checksum is.
            ASSERT_EQ(crc32(part.subspan(length / 2), crc32(part.first(length / 2))), bytewise(part));
        }
}
