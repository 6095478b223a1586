// Locks that other programs hold on the price list or on Access's lock file
// beside it: Jet takes byte-range locks, also far beyond the end of the file,
// and Samba and Wine pass them on as fcntl locks; other tools lock whole
// files with flock. A search reads past every lock that does not cover the
// engine's own; a delete waits briefly and then refuses, naming the file; and
// nothing waits without bound.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/FilePageFile.h"
#include "support/LockingProcess.h"

using namespace jet;
using jet::test::LockingProcess;
using jettest::bytesOf;
using jettest::TempDir;

namespace {

const char* const kSearch = "select * from Dorvak\r\nwhere SIFRA like ?";

// A hung lock call fails the test program instead of stopping the suite.
class Deadline {
public:
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    ~Deadline() { ::alarm(0); }
};

class ShortLockWait {
public:
    ShortLockWait() : saved_(jet::detail::FilePageFile::lockWait()) {
        jet::detail::FilePageFile::setLockWait(std::chrono::milliseconds(150));
    }
    ~ShortLockWait() { jet::detail::FilePageFile::setLockWait(saved_); }

private:
    std::chrono::milliseconds saved_;
};

struct Outcome {
    std::string message;  // empty: it succeeded
    ErrorCategory category{};
};

Outcome outcomeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return {e.what(), e.category()};
    }
    return {};
}

// Offsets of locks Jet takes in the database file, from Microsoft's account
// of Jet's locking: all of them lie beyond the end of a small file.
constexpr off_t kJetUserLock = 0x10000001;   // one byte per user, while the database is open
constexpr off_t kJetWriteLock = 0x2000A601;  // exclusive, 256 bytes, while a page is written
constexpr off_t kJetTableRead = 0x4000C801;  // shared, one byte, while a table is open

void expectRefusedAsInUse(const Outcome& o, const std::string& path, const char* what) {
    EXPECT_EQ(o.category, ErrorCategory::Locked) << what << ": " << o.message;
    EXPECT_NE(o.message.find(path), std::string::npos) << what << ": " << o.message;
    EXPECT_NE(o.message.find("another program"), std::string::npos) << what << ": " << o.message;
}

}  // namespace

TEST(ForeignLock, SearchesReadPastOtherProgramsLocksAndDeletesRefuseThenGoOnOnceTheyAreGone) {
    Deadline deadline(120);
    // Short, so the table runs quickly; the default wait has its own test.
    ShortLockWait shortWait;
    using K = LockingProcess::Kind;
    struct Case {
        const char* what;
        bool onLockFile;  // Dorvak.ldb rather than Dorvak.mdb
        K kind;
        bool exclusive;
        off_t start, length;
        bool searchBlocked;
    };
    const Case cases[] = {
        {"Jet's user lock beyond the end of the file", false, K::ByteRange, true, kJetUserLock, 1, false},
        {"Jet's write lock on a page, beyond the end", false, K::ByteRange, true, kJetWriteLock, 256, false},
        {"Jet's shared table lock, beyond the end", false, K::ByteRange, false, kJetTableRead, 1, false},
        {"an exclusive lock on a page inside the file", false, K::ByteRange, true, 3 * 4096, 4096, false},
        {"a shared lock over the whole file", false, K::ByteRange, false, 0, 0, false},
        {"an exclusive lock over the whole file", false, K::ByteRange, true, 0, 0, true},
        {"flock, shared, on the database", false, K::WholeFile, false, 0, 0, false},
        {"flock, exclusive, on the database", false, K::WholeFile, true, 0, 0, false},
        {"a byte of the lock file", true, K::ByteRange, false, 3, 1, false},
        {"flock, shared, on the lock file", true, K::WholeFile, false, 0, 0, false},
        {"flock, exclusive, on the lock file", true, K::WholeFile, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.copy("edge/Dorvak.mdb");
        const std::string ldb = dir.write("Dorvak.ldb", std::vector<std::uint8_t>(64, 0));
        auto db = Database::open(path);
        const std::size_t rows = db->execute(kSearch, {u"%"}).rowCount();
        ResultSet rs = db->execute(kSearch, {u"%"});
        const auto before = bytesOf(path);

        LockingProcess other(c.onLockFile ? ldb : path, c.kind, c.exclusive, c.start, c.length);
        ASSERT_TRUE(other.held()) << c.what;
        Outcome search = outcomeOf([&] { EXPECT_EQ(db->execute(kSearch, {u"%"}).rowCount(), rows); });
        if (c.searchBlocked) {
            expectRefusedAsInUse(search, path, c.what);
            expectRefusedAsInUse(outcomeOf([&] { Database::open(path); }), path, c.what);
        } else
            EXPECT_EQ(search.message, "") << c.what;
        expectRefusedAsInUse(outcomeOf([&] { db->deleteRow(rs, 0); }), path, c.what);
        EXPECT_EQ(rs.rowCount(), rows) << c.what;
        EXPECT_TRUE(bytesOf(path) == before) << c.what;

        other.release();
        EXPECT_EQ(outcomeOf([&] { db->deleteRow(rs, 0); }).message, "") << c.what;
        EXPECT_EQ(db->check(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(db->execute(kSearch, {u"%"}).rowCount(), rows - 1) << c.what;
    }
}

TEST(ForeignLock, ASearchUnderAnExclusiveWholeFileLockGivesUpAfterTheDefaultWait) {
    Deadline deadline(60);
    TempDir dir;
    const std::string path = dir.copy("edge/Dorvak.mdb");
    auto db = Database::open(path);
    LockingProcess other(path, LockingProcess::Kind::ByteRange, true);
    ASSERT_TRUE(other.held());
    expectRefusedAsInUse(outcomeOf([&] { db->execute(kSearch, {u"%"}); }), path, "search");
}
