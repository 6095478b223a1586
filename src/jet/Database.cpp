/*
 * Opens a database from a path or from a connection string. A connection string is split on
 * semicolons, and its Data Source value is trimmed and unquoted before it goes to open. open makes
 * the path absolute and normal, then builds the database over a file of pages.
 */
#include "jet/Database.h"

#include <filesystem>

#include "jet/Error.h"
#include "jet/Text.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/FilePageFile.h"

namespace jet {

namespace {

// Trims only spaces, tabs, CR and LF, and gives an empty string when nothing else is there.
std::string trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

}  // namespace

std::unique_ptr<Database> Database::openConnectionString(std::string_view cs) {
    std::string source;
    bool found = false;
    // Parts without '=' are skipped, and a later Data Source replaces an earlier one: "Data
    // Source=a.mdb;data source = b.mdb" yields b.mdb.
    while (!cs.empty()) {
        std::size_t semi = cs.find(';');
        std::string_view part = cs.substr(0, semi);
        cs = semi == std::string_view::npos ? std::string_view() : cs.substr(semi + 1);
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        if (equalsIgnoreAsciiCase(trim(part.substr(0, eq)), "data source")) {
            source = trim(part.substr(eq + 1));
            // One pair of quotes is removed only when both ends match, so 'x' becomes x while 'x"
            // stays as written.
            if (source.size() >= 2 && (source.front() == '"' || source.front() == '\'') && source.back() == source.front())
                source = source.substr(1, source.size() - 2);
            found = true;
        }
    }
    // A key with an empty value, such as Data Source='', fails here too.
    if (!found || source.empty())
        throw Error(ErrorCategory::InvalidArgument, "The connection string names no Data Source.");
    return open(source);
}

std::unique_ptr<Database> Database::open(const std::string& path) {
    std::error_code ec;
    std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    // If the absolute path cannot be worked out, the path is used as given.
    if (ec) full = path;
    auto file = std::make_unique<detail::FilePageFile>(full);
    return std::make_unique<detail::DatabaseImpl>(full, std::move(file));
}

const std::string& Database::path() const { return path_; }

}  // namespace jet
