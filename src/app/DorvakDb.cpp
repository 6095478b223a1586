// dorvak-db: the engine on the command line, for support work and for
// comparing what the engine reads with other readers of the format.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/RowWriter.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/ResultSet.h"
#include "jet/Text.h"
#include "jet/Value.h"

namespace {

// The exit status of every command, as the manual page and --help list it.
enum ExitCode : int {
    kSuccess = 0,
    kInconsistent = 1,  // check found problems
    kUsage = 2,
    kNotFound = 3,
    kDamaged = 4,
    kNotSupported = 5,
    kLocked = 6,
    kReadOnly = 7,
    kRefused = 8,
    kIoError = 9,
    kFailure = 10,
};

int exitCodeFor(const jet::Error& e) {
    switch (e.category()) {
        case jet::ErrorCategory::Io: return kIoError;
        case jet::ErrorCategory::Corruption: return kDamaged;
        case jet::ErrorCategory::NotSupported: return kNotSupported;
        case jet::ErrorCategory::InvalidArgument: return kUsage;
        case jet::ErrorCategory::NotFound: return kNotFound;
        case jet::ErrorCategory::Conflict: return kRefused;
        case jet::ErrorCategory::Locked: return kLocked;
        case jet::ErrorCategory::ReadOnly: return kReadOnly;
    }
    return kFailure;
}

std::u16string fromUtf8(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp = c;
        std::size_t n = 1;
        if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        if (i + n > s.size()) break;
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::string shortest(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Exact decimal text of `units` / 10^scale, trailing fraction zeros dropped.
std::string trimDecimal(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string currency(std::int64_t units) {
    bool neg = units < 0;
    unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
    std::string frac = std::to_string(mag % 10000);
    frac.insert(0, 4 - frac.size(), '0');
    std::string s = neg ? "-" : "";
    s += std::to_string(mag / 10000);
    s += '.';
    s += frac;
    return trimDecimal(std::move(s));
}

// Days since 1899-12-30 plus the time of day as a fraction that, before that
// day, counts away from zero.
std::string isoDate(double v) {
    if (!std::isfinite(v) || std::fabs(v) > 3e6) return shortest(v);
    double whole = std::trunc(v);
    long long secs = std::llround(std::fabs(v - whole) * 86400.0);
    long long total = static_cast<long long>(whole) * 86400 + secs;
    long long days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    long long sod = total - days * 86400;
    // Civil date from a day count (1899-12-30 is day 0).
    long long z = days + 693899 - 1 + 1;  // days from 0000-03-01 to 1899-12-30 is 693899
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", y, m, d, sod / 3600, sod / 60 % 60,
                  sod % 60);
    return buf;
}

std::string field(const jet::ResultSet& rs, std::size_t row, std::size_t col) {
    if (rs.isNull(row, col)) return "\\N";
    jet::Value v = rs.value(row, col);
    using K = jet::Value::Kind;
    switch (v.kind) {
        case K::Null: return "\\N";
        case K::Boolean: return v.boolean ? "1" : "0";
        case K::Integer: return std::to_string(v.integer);
        case K::Currency: return currency(v.integer);
        case K::Float: return v.type == jet::ColumnType::DateTime ? isoDate(v.real) : shortest(v.real);
        case K::Text:
        case K::Guid: return escape(jet::utf16ToUtf8(v.text));
        case K::Numeric: return trimDecimal(v.numeric);
        case K::Binary: {
            static const char* hex = "0123456789ABCDEF";
            std::string out;
            for (auto b : v.bytes) { out += hex[b >> 4]; out += hex[b & 15]; }
            return out;
        }
    }
    return "";
}

void print(const jet::ResultSet& rs, bool withLocation) {
    std::string line;
    if (withLocation) line = "page:row\t";
    for (std::size_t c = 0; c < rs.columns().size(); ++c) {
        if (c) line += '\t';
        line += escape(rs.columns()[c].name);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    dorvak::RowWriter(rs, withLocation, [&](std::string& out, std::size_t r, std::size_t c) {
        out += field(rs, r, c);
    }).write(stdout);
}

// export's output: the tab-separated text above, CSV or JSON lines.
enum class Format { Tsv, Csv, JsonLines };
Format exportFormat = Format::Tsv;

bool parseFormat(const std::string& name, Format& format) {
    if (name == "tsv") format = Format::Tsv;
    else if (name == "csv") format = Format::Csv;
    else if (name == "jsonl") format = Format::JsonLines;
    else return false;
    return true;
}

// The shortest text that reads back as the same number, in plain digits
// where %g would use them too (1000000000000, not 1e+12), so that every
// reader takes it for the number it is.
template <typename Number>
std::string plainShortest(Number value) {
    char buf[512];
    const Number magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= Number(1e-5) && magnitude < Number(1e16));
    auto r = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Numbers exact and as mdb-export spells them: a currency with its four
// decimals, a decimal with its scale. Floating values are the shortest text
// that reads back as the same value, which is exact where mdb-export's 16
// digits are not (0.30000000000000004) and shorter where they are (95.1, not
// 95.09999999999999); a single is read back as the float it is (1.1, not
// the double 1.100000023841858 it widens to).
std::string exactNumber(const jet::Value& v) {
    using K = jet::Value::Kind;
    switch (v.kind) {
        case K::Integer: return std::to_string(v.integer);
        case K::Numeric: return v.numeric;
        case K::Currency: {
            const bool neg = v.integer < 0;
            const unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(v.integer)
                                               : static_cast<unsigned long long>(v.integer);
            std::string frac = std::to_string(mag % 10000);
            frac.insert(0, 4 - frac.size(), '0');
            return (neg ? "-" : "") + std::to_string(mag / 10000) + "." + frac;
        }
        case K::Float:
            if (v.type == jet::ColumnType::Single) return plainShortest(static_cast<float>(v.real));
            return plainShortest(v.real);
        default: return {};
    }
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) { out += hex[b >> 4]; out += hex[b & 15]; }
    return out;
}

// A CSV field quoted as RFC 4180 has it: inner quotes doubled, line breaks
// kept inside the quotes.
std::string csvQuoted(const std::string& s) {
    std::string out;
    dorvak::RowWriter::appendCsvQuoted(out, s);
    return out;
}

// A column name is quoted only where it must be, so ordinary headers read
// exactly as mdb-export writes them.
std::string csvName(const std::string& name) {
    return name.find_first_of(",\"\r\n") == std::string::npos ? name : csvQuoted(name);
}

// mdb-export's dialect, which spreadsheets open as they are: text-like
// values (text, dates, binary, GUIDs) in double quotes, numbers bare, a
// null as nothing at all. Unlike mdb-export, an empty text is "" and so
// stays apart from a null; dates are written 2024-01-15 13:45:30, which
// every spreadsheet reads whatever its language, and binary data as hex.
std::string csvField(const jet::ResultSet& rs, std::size_t row, std::size_t col) {
    if (rs.isNull(row, col)) return {};
    jet::Value v = rs.value(row, col);
    using K = jet::Value::Kind;
    switch (v.kind) {
        case K::Null: return {};
        case K::Boolean: return v.boolean ? "1" : "0";
        case K::Float:
            if (v.type == jet::ColumnType::DateTime) {
                std::string date = isoDate(v.real);
                if (date.size() > 10 && date[10] == 'T') date[10] = ' ';
                return csvQuoted(date);
            }
            return exactNumber(v);
        case K::Text:
        case K::Guid: return csvQuoted(jet::utf16ToUtf8(v.text));
        case K::Binary: return csvQuoted(hexBytes(v.bytes));
        default: return exactNumber(v);
    }
}

std::string jsonString(const std::string& s) {
    std::string out;
    dorvak::RowWriter::appendJsonString(out, s);
    return out;
}

// JSON values by kind: numbers as export's CSV spells them, which JSON
// reads as they are; Yes/No as true and false; dates as ISO 8601 text.
// JSON has no infinity nor NaN, so such a double is given as text.
std::string jsonValue(const jet::ResultSet& rs, std::size_t row, std::size_t col) {
    if (rs.isNull(row, col)) return "null";
    jet::Value v = rs.value(row, col);
    using K = jet::Value::Kind;
    switch (v.kind) {
        case K::Null: return "null";
        case K::Boolean: return v.boolean ? "true" : "false";
        case K::Float:
            if (v.type == jet::ColumnType::DateTime) return jsonString(isoDate(v.real));
            if (std::isnan(v.real)) return jsonString("NaN");
            if (std::isinf(v.real)) return jsonString(v.real > 0 ? "Infinity" : "-Infinity");
            return exactNumber(v);
        case K::Text:
        case K::Guid: return jsonString(jet::utf16ToUtf8(v.text));
        case K::Binary: return jsonString(hexBytes(v.bytes));
        default: return exactNumber(v);
    }
}

void printCsv(const jet::ResultSet& rs) {
    std::string line;
    for (std::size_t c = 0; c < rs.columns().size(); ++c) {
        if (c) line += ',';
        line += csvName(rs.columns()[c].name);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    dorvak::RowWriter(rs, dorvak::RowWriter::Style::Csv, false, [&](std::string& out, std::size_t r, std::size_t c) {
        out += csvField(rs, r, c);
    }).write(stdout);
}

// One object per row, every column in table order, a null as null: each
// line stands alone for tools that read JSON lines.
void printJsonLines(const jet::ResultSet& rs) {
    dorvak::RowWriter(rs, dorvak::RowWriter::Style::JsonLines, false,
                      [&](std::string& out, std::size_t r, std::size_t c) { out += jsonValue(rs, r, c); })
        .write(stdout);
}

int exportTable(const std::vector<std::string>& a) {
    auto db = jet::Database::open(a[0]);
    const jet::ResultSet rs = db->readTable(a[1]);
    switch (exportFormat) {
        case Format::Tsv: print(rs, false); break;
        case Format::Csv: printCsv(rs); break;
        case Format::JsonLines: printJsonLines(rs); break;
    }
    return 0;
}

int search(const std::vector<std::string>& a) {
    auto db = jet::Database::open(a[0]);
    // The program's own statement, with the typed text and "%" as it binds them.
    print(db->execute("select * from Dorvak\r\nwhere SIFRA like :sifra", {fromUtf8(a[1]) + u"%"}), true);
    return 0;
}

int tables(const std::vector<std::string>& a) {
    auto db = jet::Database::open(a[0]);
    for (const auto& t : db->tableNames()) std::cout << t << '\n';
    return 0;
}

int check(const std::vector<std::string>& a) {
    auto db = jet::Database::open(a[0]);
    auto problems = db->check();
    if (problems.empty()) {
        std::cout << "ok\n";
        return 0;
    }
    for (const auto& p : problems) std::cout << p << '\n';
    return kInconsistent;
}

// In place of a VALUE: choose a row whose COLUMN is null.
const std::string kNullValue = "--null";

// The rows that may hold VALUE in COLUMN: for a text column those whose
// text begins with it, which the engine finds through an index on the
// column where there is one; otherwise (and for --null) the whole table.
jet::ResultSet candidates(jet::Database& db, const std::string& table, const std::string& column,
                          const std::string& value) {
    if (value != kNullValue && value.find_first_of("%_[") == std::string::npos &&
        (table + column).find(']') == std::string::npos) {
        try {
            return db.execute("select * from [" + table + "] where [" + column + "] like ?", {fromUtf8(value) + u"%"});
        } catch (const jet::Error& e) {
            // Not a text column, or no such column: the table says which.
            if (e.category() != jet::ErrorCategory::NotSupported && e.category() != jet::ErrorCategory::NotFound)
                throw;
        }
    }
    return db.readTable(table);
}

// Deletes the first row in physical order whose COLUMN prints as VALUE, or
// is null for --null, through the same engine call as the grid's delete.
int deleteRow(const std::vector<std::string>& a) {
    auto db = jet::Database::open(a[0]);
    jet::ResultSet rs = candidates(*db, a[1], a[2], a[3]);
    int column = rs.columnIndex(a[2]);
    if (column < 0) {
        std::cerr << "No column '" << a[2] << "' in table '" << a[1] << "'.\n";
        return kNotFound;
    }
    const bool wantNull = a[3] == kNullValue;
    std::size_t first = rs.rowCount();
    auto before = [&](std::size_t r) {
        auto x = rs.location(r), y = rs.location(first);
        return x.page != y.page ? x.page < y.page : x.row < y.row;
    };
    for (std::size_t r = 0; r < rs.rowCount(); ++r) {
        bool isNull = rs.isNull(r, std::size_t(column));
        if (wantNull ? !isNull : isNull || field(rs, r, std::size_t(column)) != escape(a[3])) continue;
        if (first == rs.rowCount() || before(r)) first = r;
    }
    if (first < rs.rowCount()) {
        db->deleteRow(rs, first);
        std::cout << "deleted 1 row\n";
        return 0;
    }
    if (wantNull)
        std::cerr << "No row of '" << a[1] << "' has a null " << a[2] << ".\n";
    else
        std::cerr << "No row of '" << a[1] << "' has " << a[2] << " = '" << a[3] << "'.\n";
    return kNotFound;
}

// Takes back the most recent delete of FILE, as Ctrl+Z in the grid does.
int undo(const std::vector<std::string>& a) {
    auto db = jet::Database::open(a[0]);
    const jet::Database::RestoredRow restored = db->undoLastDelete();
    std::cout << "restored " << restored.rows << (restored.rows == 1 ? " row\n" : " rows\n");
    return 0;
}

struct Command {
    const char* name;
    std::size_t arguments;
    const char* usage;
    int (*run)(const std::vector<std::string>&);
    bool takesFormat = false;
};

const Command kCommands[] = {
    {"check", 1, "check FILE", check},
    {"delete", 4, "delete FILE TABLE COLUMN (VALUE | --null)", deleteRow},
    {"export", 2, "export [-f tsv|csv|jsonl] FILE TABLE", exportTable, true},
    {"search", 2, "search FILE PREFIX", search},
    {"tables", 1, "tables FILE", tables},
    {"undo", 1, "undo FILE", undo},
};

const char* const kHelp = R"(
Reads, checks and deletes rows of a Jet 4 (Access 2000-2003) .mdb file with
the engine of the Dorvak price list, and takes deletes back.

Commands:
  tables FILE                     list the user tables, one per line
  export FILE TABLE               print every row of TABLE in physical order
                                  in the format -f chooses
  search FILE PREFIX              print the rows of table Dorvak whose SIFRA
                                  begins with PREFIX, as the program's search
                                  finds them, each after its page:row
  check FILE                      check every table and index; print "ok" or
                                  one line per problem
  delete FILE TABLE COLUMN VALUE  delete the first row, in physical order,
                                  whose COLUMN prints as VALUE in export's
                                  output; --null in place of VALUE takes
                                  the first whose COLUMN is null
  undo FILE                       take back the most recent delete of FILE
                                  (of dorvak-db or the program, the eight
                                  latest are kept), the rows it deleted
                                  with it; refused if FILE changed since

Options (before FILE; "--" ends them):
  -f, --format=FORMAT  export's format:
                         tsv    (the default) a header line, then one line
                                per row, fields separated by tabs, a null
                                as \N, and tab, line break, carriage return
                                and backslash as \t \n \r \\
                         csv    as mdb-export writes it, for spreadsheets:
                                commas, text in double quotes, a null as
                                nothing, dates as 2024-01-15 13:45:30
                         jsonl  one JSON object per row and line
  -h, --help           print this help and exit
      --version        print the version and exit

Exit status:
  0   success; check found the file consistent
  1   check found problems
  2   wrong usage, or an argument the engine refuses
  3   not found: the file, table or column, a row to delete, or a
      delete to undo
  4   the file is damaged
  5   not an Access 2000-2003 file, or a feature this engine lacks
  6   the file is open in another program
  7   the file or its folder cannot be written
  8   refused: relationships forbid the delete, or the row changed; the
      file changed since the delete to undo
  9   an input/output error, writing the output included
  10  any other failure

See dorvak-db(1) for more.
)";

void printUsage(std::FILE* out) {
    std::fputs("usage: dorvak-db [-h | --help | --version]\n", out);
    for (const auto& c : kCommands) std::fprintf(out, "       dorvak-db %s\n", c.usage);
}

// Misuse: what was wrong, the usage lines and where to read more, all on
// the error stream so that nothing lands in a file the output was meant for.
int usageError(const std::string& reason) {
    std::fprintf(stderr, "dorvak-db: %s\n", reason.c_str());
    printUsage(stderr);
    std::fputs("Try 'dorvak-db --help' for more information.\n", stderr);
    return kUsage;
}

int help() {
    printUsage(stdout);
    std::fputs(kHelp, stdout);
    return kSuccess;
}

// Output that never arrived (a full disk, a closed pipe reader) is a
// failure, not a success with a truncated file.
int finishOutput(int rc) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        std::fprintf(stderr, "dorvak-db: cannot write the output: %s\n", std::strerror(errno));
        return rc == kSuccess || rc == kInconsistent ? kIoError : rc;
    }
    return rc;
}

int run(const Command& command, const std::vector<std::string>& arguments) {
    try {
        return finishOutput(command.run(arguments));
    } catch (const jet::Error& e) {
        finishOutput(kSuccess);
        std::cerr << e.what() << '\n';
        return exitCodeFor(e);
    } catch (const std::exception& e) {
        finishOutput(kSuccess);
        std::cerr << e.what() << '\n';
        return kFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command given");
    if (args[0] == "-h" || args[0] == "--help") return finishOutput(help());
    if (args[0] == "--version") {
        std::puts("dorvak-db " DORVAK_VERSION);
        return finishOutput(kSuccess);
    }
    const Command* command = nullptr;
    for (const auto& c : kCommands)
        if (args[0] == c.name) command = &c;
    if (!command) {
        if (args[0].size() > 1 && args[0][0] == '-')
            return usageError("unknown option '" + args[0] + "'");
        return usageError("unknown command '" + args[0] + "'");
    }
    // Options come first, as getopt has them, so that a VALUE or PREFIX
    // that begins with "-" (a negative price) is never taken for one.
    std::size_t first = 1;
    for (; first < args.size(); ++first) {
        const std::string& a = args[first];
        if (a == "--") {
            ++first;
            break;
        }
        if (a.size() < 2 || a[0] != '-') break;
        if (a == "-h" || a == "--help") return finishOutput(help());
        if (command->takesFormat && (a.rfind("-f", 0) == 0 || a.rfind("--format", 0) == 0)) {
            std::string name;
            if (a == "-f" || a == "--format") {
                if (first + 1 == args.size()) return usageError(a + " needs a FORMAT");
                name = args[++first];
            } else if (a.rfind("--format=", 0) == 0) {
                name = a.substr(9);
            } else if (a.rfind("--", 0) != 0) {
                name = a.substr(2);
            } else {
                return usageError("unknown option '" + a + "' for " + command->name);
            }
            if (!parseFormat(name, exportFormat))
                return usageError("unknown format '" + name + "'; choose tsv, csv or jsonl");
            continue;
        }
        return usageError("unknown option '" + a + "' for " + command->name);
    }
    const std::vector<std::string> positional(args.begin() + static_cast<std::ptrdiff_t>(first),
                                              args.end());
    if (positional.size() != command->arguments) {
        std::string takes = command->usage + std::strlen(command->name) + 1;
        if (takes[0] == '[') takes.erase(0, takes.find("] ") + 2);
        return usageError(std::string(command->name) + " takes " + takes);
    }
    return run(*command, positional);
}
