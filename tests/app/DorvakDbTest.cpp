// dorvak-db as a command: its help, its answer to misuse and the exit status
// that tells scripts what went wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <cstdio>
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

// What another program prints; the test fails if it does not succeed.
std::string capture(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

struct CsvField {
    std::string text;
    bool quoted = false;
};
using CsvRow = std::vector<CsvField>;

// RFC 4180 as spreadsheets read it: quoted fields may hold commas, doubled
// quotes and line breaks.
std::vector<CsvRow> parseCsv(const std::string& text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    CsvField field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c != '"') {
                field.text += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field.text += '"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == '"') {
            inQuotes = field.quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field = {};
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field = {};
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field.text += c;
        }
    }
    return rows;
}

bool sameNumber(const std::string& ours, const std::string& theirs) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double a = std::strtod(ours.c_str(), &endA);
    const double b = std::strtod(theirs.c_str(), &endB);
    // mdb-export prints 16 significant digits, one short of every double.
    return !ours.empty() && !theirs.empty() && *endA == 0 && *endB == 0 &&
           std::fabs(a - b) <= 1e-15 * std::max(1.0, std::fabs(a));
}

// What mdb-export cannot show and prints in its own way: a date before 1900
// as "1900-01-00", a character beyond the Basic Multilingual Plane as "??".
bool mdbToolsCannotShow(const std::string& ours, const std::string& theirs) {
    if (theirs.starts_with("1900-01-00") && ours < "1900") return true;
    std::string folded;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if ((static_cast<unsigned char>(ours[i]) >> 3) == 30) {
            folded += "??";
            i += 3;
        } else {
            folded += ours[i];
        }
    }
    return folded != ours && folded == theirs;
}

// Tables whose rows both readers list in the same order.
std::vector<std::pair<std::string, std::string>> exportedTables() {
    std::vector<std::pair<std::string, std::string>> tables = {
        {"demo/Dorvak.mdb", "Dorvak"},      {"edge/Dorvak.mdb", "Dorvak"},
        {"relations/Dorvak.mdb", "Dorvak"}, {"relations/Dorvak.mdb", "Narudzbe"},
        {"access/testV2003.mdb", "Table1"}, {"access/testUnicodeCompV2003.mdb", "Table"},
    };
    for (const auto& e : fs::directory_iterator(fs::path(DORVAK_TEST_DATA) / "types")) {
        if (e.path().filename() != "no_table.mdb")
            tables.emplace_back("types/" + e.path().filename().string(), "Dorvak");
    }
    return tables;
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
        {"nothing to undo", {"undo", demo}, 3},
        {"an undo in a file open in Access", {"undo", locked}, 6},
        {"an undo in a read-only file", {"undo", readOnly}, 7},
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

TEST_F(DorvakDbTest, CsvIsWhatMdbExportWritesSoSpreadsheetsOpenIt) {
    std::size_t identical = 0;
    for (const auto& [fixture, table] : exportedTables()) {
        SCOPED_TRACE(fixture + " / " + table);
        const std::string file = (fs::path(DORVAK_TEST_DATA) / fixture).string();
        const Outcome o = run({"export", "--format=csv", file, table});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string theirs =
            capture("mdb-export -T '%Y-%m-%d %H:%M:%S' -b hex " + quote(file) + " " + quote(table));
        // Where no value needs another spelling the two are the same bytes.
        std::size_t folded = 0;
        const auto a = parseCsv(o.out);
        const auto b = parseCsv(theirs);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(o.out.substr(0, o.out.find('\n')), theirs.substr(0, theirs.find('\n')));
        for (std::size_t r = 0; r < a.size(); ++r) {
            ASSERT_EQ(a[r].size(), b[r].size()) << "row " << r;
            for (std::size_t c = 0; c < a[r].size(); ++c) {
                const CsvField& ours = a[r][c];
                const CsvField& them = b[r][c];
                if (ours.text == them.text && ours.quoted == them.quoted) continue;
                ++folded;
                // An empty text stays "" here; mdb-export prints it as a null.
                const bool emptyText =
                    ours.quoted && ours.text.empty() && !them.quoted && them.text.empty();
                const bool sameValue =
                    ours.quoted == them.quoted &&
                    (sameNumber(ours.text, them.text) || mdbToolsCannotShow(ours.text, them.text));
                EXPECT_TRUE(emptyText || sameValue) << "row " << r << " column " << c << ": ours "
                                                    << ours.text << ", theirs " << them.text;
            }
        }
        if (folded == 0) {
            EXPECT_EQ(o.out, theirs);
            ++identical;
        }
    }
    // Currency, decimal and integer columns among them.
    EXPECT_GE(identical, 6u);
}

TEST_F(DorvakDbTest, JsonLinesHoldEveryColumnInOrderAndAgreeWithMdbJson) {
    for (const auto& [fixture, table] : exportedTables()) {
        SCOPED_TRACE(fixture + " / " + table);
        const std::string file = (fs::path(DORVAK_TEST_DATA) / fixture).string();
        const Outcome o = run({"export", "-f", "jsonl", file, table});
        ASSERT_EQ(o.status, 0) << o.err;
        // The column names as the other reader sees them.
        const auto theirCsv = parseCsv(capture("mdb-export " + quote(file) + " " + quote(table)));
        ASSERT_FALSE(theirCsv.empty());
        const CsvRow& columns = theirCsv[0];
        const QStringList ours = QString::fromStdString(o.out).split('\n', Qt::SkipEmptyParts);
        const QStringList theirs =
            QString::fromStdString(
                capture("mdb-json -T '%Y-%m-%dT%H:%M:%S' " + quote(file) + " " + quote(table)))
                .split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(ours.size(), theirs.size());
        for (qsizetype r = 0; r < ours.size(); ++r) {
            QJsonParseError error{};
            const QJsonDocument line = QJsonDocument::fromJson(ours[r].toUtf8(), &error);
            ASSERT_TRUE(line.isObject())
                << "row " << r << ": " << error.errorString().toStdString();
            const QJsonObject a = line.object();
            const QJsonObject b = QJsonDocument::fromJson(theirs[r].toUtf8()).object();
            ASSERT_EQ(a.size(), static_cast<qsizetype>(columns.size())) << "row " << r;
            qsizetype at = -1;
            for (const CsvField& column : columns) {
                const QString name = QString::fromStdString(column.text);
                const qsizetype next = ours[r].indexOf('"' + name + "\":");
                EXPECT_GT(next, at) << name.toStdString() << " out of order in row " << r;
                at = next;
                const QJsonValue mine = a.value(name);
                if (!b.contains(name)) {
                    // mdb-json leaves out nulls and empty texts alike.
                    EXPECT_TRUE(mine.isNull() || mine.toString(QStringLiteral("x")).isEmpty())
                        << name.toStdString() << " in row " << r;
                    continue;
                }
                const QJsonValue other = b.value(name);
                if (mine.isBool()) {
                    EXPECT_EQ(mine.toBool() ? 1 : 0, other.toInt());
                } else if (mine.isDouble()) {
                    EXPECT_TRUE(
                        sameNumber(QString::number(mine.toDouble(), 'g', 17).toStdString(),
                                   QString::number(other.toDouble(), 'g', 17).toStdString()))
                        << name.toStdString() << " in row " << r;
                } else {
                    EXPECT_TRUE(mine.toString() == other.toString() ||
                                mdbToolsCannotShow(mine.toString().toStdString(),
                                                   other.toString().toStdString()))
                        << name.toStdString() << " in row " << r << ": "
                        << mine.toString().toStdString();
                }
            }
        }
    }
}

// The row to delete is looked for through the index on its column, which
// finds every code beginning with the value, whatever its letter case: of
// those only a code that is exactly the value counts, and of several the
// first in physical order, as when the whole table is read.
TEST_F(DorvakDbTest, DeleteTakesTheFirstRowWhoseValueIsExactlyTheOneGiven) {
    struct Case {
        const char* column;
        const char* value;
        const char* gone;  // ID of the row deleted; nullptr: none matches
    };
    const Case cases[] = {
        {"SIFRA", "ABC-002", "91"},    // not abc-001 nor AbC-003, under the same keys
        {"SIFRA", "DUP-01", "170"},    // the first of two
        {"SIFRA", "KOD2", nullptr},    // only "KOD2   " has that key
        {"SIFRA", "KOD2   ", "136"},
        {"SIFRA", "   KOD1", "209"},
        {"SIFRA", "AB%12", "333"},     // a pattern character: the table is read
        {"NAZIV", "Kratka šifra B12", "79"},  // no index on the column
        {"ID", "174", "174"},          // not a text column
    };
    for (const Case& c : cases) {
        const std::string file = copy("edge/Dorvak.mdb", std::string(c.column) + c.value + ".mdb");
        const std::string before = run({"export", file, "Dorvak"}).out;
        const Outcome o = run({"delete", file, "Dorvak", c.column, c.value});
        EXPECT_EQ(o.status, c.gone ? 0 : 3) << c.value << ": " << o.err;
        const std::string after = run({"export", file, "Dorvak"}).out;
        std::string removed;
        for (std::size_t at = 0; at < before.size();) {
            std::size_t end = before.find('\n', at) + 1;
            std::string line = before.substr(at, end - at);
            if (after.find(line) == std::string::npos) removed += line.substr(0, line.find('\t')) + " ";
            at = end;
        }
        EXPECT_EQ(removed, c.gone ? std::string(c.gone) + " " : "") << c.column << " " << c.value;
    }
}

// undo takes back the latest delete of the file, the rows its relationships
// took with it included, and says so; it says too when there is nothing to
// take back, and when the file changed since, touching nothing.
TEST_F(DorvakDbTest, UndoTakesBackTheLatestDeleteOrSaysWhyNot) {
    const std::string file = copy("relations/Dorvak-cascade.mdb");
    const std::string original = slurp(file);
    ASSERT_EQ(run({"delete", file, "Dorvak", "SIFRA", "VAL-232519"}).status, 0);
    const std::string deleted = slurp(file);

    // A copy put in place of the file: not the file the delete changed.
    const fs::path copied = dir_ / "copy.mdb";
    fs::copy_file(file, copied);
    fs::rename(copied, file);
    Outcome o = run({"undo", file});
    EXPECT_EQ(o.status, 8) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("cannot be undone"), std::string::npos) << o.err;
    EXPECT_EQ(slurp(file), deleted);

    // The delete again, in the file as it now is; three orders go with it.
    fs::copy_file(fs::path(DORVAK_TEST_DATA) / "relations/Dorvak-cascade.mdb", file,
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(run({"delete", file, "Dorvak", "SIFRA", "VAL-232519"}).status, 0);
    o = run({"undo", file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "restored 4 rows\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(slurp(file), original);

    o = run({"undo", file});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "There is no deletion to undo in '" + file + "'.\n");
    EXPECT_EQ(slurp(file), original);
}

}  // namespace
