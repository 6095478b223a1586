// dorvak-db as a command: its help, its answer to misuse and the exit status
// that tells scripts what went wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kTool = std::string(DORVAK_BINARY_DIR) + "/src/app/dorvak-db";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DorvakDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dorvak-db-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with `args`, its output into files (or into `stdoutPath`).
    Outcome run(const std::vector<std::string>& args, const std::string& stdoutPath = {}) const {
        const std::string out = stdoutPath.empty() ? (dir_ / "out").string() : stdoutPath;
        const std::string err = (dir_ / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (stdoutPath.empty()) outcome.out = slurp(out);
        outcome.err = slurp(err);
        return outcome;
    }

    // A writable copy of a fixture in the test's folder.
    std::string copy(const std::string& fixture, const std::string& as = "Dorvak.mdb") const {
        const fs::path to = dir_ / as;
        fs::copy_file(fs::path(DORVAK_TEST_DATA) / fixture, to);
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
        return to.string();
    }

    fs::path dir_;
};

TEST_F(DorvakDbTest, HelpGoesToStandardOutputAndMisuseToStandardError) {
    const std::string file = copy("demo/Dorvak.mdb");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* inErr;  // nullptr: the help on stdout, nothing on stderr
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, nullptr},
        {{"-h"}, 0, nullptr},
        {{"export", "--help"}, 0, nullptr},
        {{}, 2, "no command given"},
        {{"frobnicate", file}, 2, "unknown command 'frobnicate'"},
        {{"--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"export", file}, 2, "export takes FILE TABLE"},
        {{"tables", file, "Dorvak"}, 2, "tables takes FILE"},
        {{"check", "-x", file}, 2, "unknown option '-x' for check"},
        // Options come first: after FILE this is one argument too many.
        {{"tables", file, "--help"}, 2, "tables takes FILE"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + ' ';
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << shown;
        if (!c.inErr) {
            EXPECT_EQ(o.out.rfind("usage: dorvak-db", 0), 0u) << shown;
            EXPECT_NE(o.out.find("Exit status:"), std::string::npos) << shown;
            EXPECT_EQ(o.err, "") << shown;
        } else {
            EXPECT_EQ(o.out, "") << shown;
            EXPECT_EQ(o.err.rfind(std::string("dorvak-db: ") + c.inErr + "\nusage: dorvak-db", 0),
                      0u)
                << shown << "\n"
                << o.err;
        }
    }
    EXPECT_EQ(run({"--version"}).out.rfind("dorvak-db ", 0), 0u);
}

TEST_F(DorvakDbTest, TheExitStatusNamesWhatWentWrong) {
    const std::string demo = copy("demo/Dorvak.mdb");
    const std::string relations = copy("relations/Dorvak.mdb", "relations.mdb");
    const std::string locked = copy("demo/Dorvak.mdb", "locked.mdb");
    const std::string readOnly = copy("demo/Dorvak.mdb", "readonly.mdb");
    fs::permissions(readOnly, fs::perms::owner_read);
    const std::string access97 = copy("access/testV1997.mdb", "access97.mdb");
    const fs::path text = dir_ / "text.mdb";
    std::ofstream(text) << "This is no database, only text.\n";

    // Access holds a lock on the .ldb beside a file it has open.
    const int ldb = ::open((dir_ / "locked.ldb").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(ldb, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(ldb, F_SETLK, &lock), 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {"success", {"export", demo, "Dorvak"}, 0},
        {"a consistent file", {"check", demo}, 0},
        {"a missing file", {"tables", (dir_ / "nema.mdb").string()}, 3},
        {"a missing table", {"export", demo, "Nema"}, 3},
        {"a missing column", {"delete", demo, "Dorvak", "NEMA", "1"}, 3},
        {"no row to delete", {"delete", demo, "Dorvak", "SIFRA", "NEMA-TAKVE"}, 3},
        // A leading "-" in a value is no option.
        {"a negative value", {"delete", demo, "Dorvak", "CIJENA", "-1"}, 3},
        {"a file that is no database", {"tables", text.string()}, 4},
        {"an Access 97 file", {"tables", access97}, 5},
        {"a file open in Access", {"delete", locked, "Dorvak", "ID", "1"}, 6},
        {"a read-only file", {"delete", readOnly, "Dorvak", "ID", "1"}, 7},
        {"relations forbid the delete", {"delete", relations, "Dorvak", "SIFRA", "VAL-232519"}, 8},
        {"a malformed search pattern", {"search", demo, "["}, 2},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
        EXPECT_EQ(o.err.empty(), c.status == 0) << c.what << ": " << o.err;
    }
    ::close(ldb);

    // Output that cannot be written is a failure, not a truncated success.
    const Outcome full = run({"export", demo, "Dorvak"}, "/dev/full");
    EXPECT_EQ(full.status, 9);
    EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
}

}  // namespace
