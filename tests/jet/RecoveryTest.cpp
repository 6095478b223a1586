// What the next open does with a journal that a crashed delete left, on real
// files: it rolls back only the file the journal belongs to, never a backup
// copied over the price list or a file beside which another database's
// journal was put; and it finds the journal through every symbolic link that
// leads to the price list. A reader that had the file open all along rolls
// it back at its next statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/FilePageFile.h"
#include "jet/detail/RowDeleter.h"
#include "support/FaultInjectingPageFile.h"

using namespace jet;
using namespace jet::detail;
using jet::test::SimulatedCrash;
using jettest::bytesOf;
using jettest::overwrite;
using jettest::TempDir;
namespace fs = std::filesystem;

namespace {

// The real file, except that the power goes at its `crashAt`th write: that
// write and every later write or flush throws, and what was written before
// stays, as after a crash that kept the unflushed writes.
class CrashingFile : public PageFile {
public:
    CrashingFile(const std::string& path, int crashAt) : file_(path), writesLeft_(crashAt) {}
    std::uint64_t size() override { return file_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override { file_.read(offset, out); }
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (writesLeft_-- <= 0) throw SimulatedCrash{};
        file_.write(offset, data);
    }
    void sync() override {
        if (writesLeft_ <= 0) throw SimulatedCrash{};
        file_.sync();
    }
    bool stillNamedBy(const std::string& path) override { return file_.stillNamedBy(path); }
    void lockShared() override { file_.lockShared(); }
    void lockExclusive() override { file_.lockExclusive(); }
    void unlock() override { file_.unlock(); }

private:
    FilePageFile file_;
    int writesLeft_;
};

// Deletes row `row` of table Dorvak through the name `path`, with the power
// going after the first page of the delete reached the file.
void crashWhileDeleting(const std::string& path, std::size_t row) {
    auto db = std::make_unique<DatabaseImpl>(path, std::make_unique<CrashingFile>(path, 1));
    ResultSet rs = db->readTable("Dorvak");
    EXPECT_THROW(deleteRowInFile(*db, rs, row), SimulatedCrash);
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Recovery, AJournalIsNeverAppliedToAFileItDoesNotBelongTo) {
    struct Case {
        const char* what;
        // Leaves, beside `path`, a crashed delete's journal that is not
        // this file's.
        std::function<void(const TempDir&, const std::string& path)> arrange;
    };
    const Case cases[] = {
        {"a backup copied over the price list after the crash",
         [](const TempDir&, const std::string& path) {
             const auto backup = bytesOf(path);
             {
                 auto db = Database::open(path);
                 ResultSet rs = db->readTable("Dorvak");
                 db->deleteRow(rs, 3);  // a delete the backup does not have
             }
             crashWhileDeleting(path, 10);
             overwrite(path, backup);
         }},
        {"the journal of another, larger database put beside it",
         [](const TempDir& dir, const std::string& path) {
             fs::create_directory(dir.path() / "other");
             const std::string other = (dir.path() / "other" / "Dorvak.mdb").string();
             fs::copy_file(jettest::fixture("demo/Dorvak.mdb"), other);
             fs::permissions(other, fs::perms::owner_write, fs::perm_options::add);
             crashWhileDeleting(other, 500);
             fs::rename(other + "-journal", path + "-journal");
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.copy("edge/Dorvak.mdb");
        c.arrange(dir, path);
        ASSERT_TRUE(fs::exists(path + "-journal")) << c.what;
        const auto before = bytesOf(path);

        try {
            Database::open(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Conflict) << c.what;
            EXPECT_NE(std::string(e.what()).find("Dorvak.mdb-journal.orphaned-"), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_TRUE(bytesOf(path) == before) << c.what;
        auto names = namesIn(dir.path());
        // The record of the deletes made before the crash stays where it is.
        for (const char* kept : {"other", "Dorvak.mdb-undo"})
            names.erase(std::remove(names.begin(), names.end(), kept), names.end());
        EXPECT_EQ(names.size(), 2u) << c.what;
        EXPECT_EQ(names.at(0), "Dorvak.mdb") << c.what;
        if (names.size() == 2) {
            EXPECT_EQ(names[1].rfind("Dorvak.mdb-journal.orphaned-", 0), 0u) << c.what << ": " << names[1];
        }

        // The file is usable as it is from then on.
        auto db = Database::open(path);
        EXPECT_EQ(db->check(), std::vector<std::string>{}) << c.what;
        EXPECT_TRUE(bytesOf(path) == before) << c.what;
    }
}

TEST(Recovery, ACrashThroughOneNameOfThePriceListIsRolledBackThroughAnother) {
    struct Case {
        const char* what;
        bool linkTheFolder;  // else the file itself
        bool crashThroughTheLink;
    };
    const Case cases[] = {
        {"a link to the file, crash through the link", false, true},
        {"a link to the file, crash through the real name", false, false},
        {"a link to the folder, crash through the link", true, true},
        {"a link to the folder, crash through the real name", true, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "real");
        const std::string real = dir.copy("edge/Dorvak.mdb", "real/Dorvak.mdb");
        if (c.linkTheFolder) {
            fs::create_directory_symlink("real", dir.path() / "link");
        } else {
            fs::create_directory(dir.path() / "link");
            fs::create_symlink("../real/Dorvak.mdb", dir.path() / "link" / "Dorvak.mdb");
        }
        const std::string link = (dir.path() / "link" / "Dorvak.mdb").string();
        const auto before = bytesOf(real);

        crashWhileDeleting(c.crashThroughTheLink ? link : real, 10);
        EXPECT_TRUE(bytesOf(real) != before) << c.what << ": the crash left nothing to roll back";
        EXPECT_TRUE(fs::exists(real + "-journal")) << c.what;
        if (!c.linkTheFolder) {
            EXPECT_FALSE(fs::exists(dir.path() / "link" / "Dorvak.mdb-journal")) << c.what;
        }

        auto db = Database::open(c.crashThroughTheLink ? real : link);
        EXPECT_TRUE(bytesOf(real) == before) << c.what;
        EXPECT_FALSE(fs::exists(real + "-journal")) << c.what;
        EXPECT_EQ(db->check(), std::vector<std::string>{}) << c.what;
    }
}

TEST(Recovery, AReaderThatHadTheFileOpenThroughACrashRollsItBackBeforeItsNextStatementReads) {
    TempDir dir;
    const std::string path = dir.copy("edge/Dorvak.mdb");
    const auto before = bytesOf(path);
    auto reader = Database::open(path);
    const std::size_t rows = reader->readTable("Dorvak").rowCount();

    crashWhileDeleting(path, 10);
    ASSERT_TRUE(fs::exists(path + "-journal"));
    ASSERT_TRUE(bytesOf(path) != before) << "the crash left nothing to roll back";

    EXPECT_EQ(reader->readTable("Dorvak").rowCount(), rows);
    EXPECT_TRUE(bytesOf(path) == before);
    EXPECT_FALSE(fs::exists(path + "-journal"));
    EXPECT_EQ(reader->check(), std::vector<std::string>{});
}
