// What the other reader of the format, Debian's mdbtools, says about a file:
// the oracle the delete tests hold the engine's writes against.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace jettest {

// Standard output of a shell command; empty when it cannot start.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// mdb-export's lines for `table`: the header, then one line per row in
// physical order.
inline std::vector<std::string> mdbExportLines(const std::string& path, const std::string& table) {
    std::vector<std::string> lines;
    std::string line;
    for (char ch : commandOutput("mdb-export '" + path + "' " + table)) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

// mdb-count's row count for `table`; a huge number when it fails.
inline std::size_t mdbCount(const std::string& path, const std::string& table) {
    return std::stoul(commandOutput("mdb-count '" + path + "' " + table + " 2>/dev/null || echo 999999"));
}

}  // namespace jettest
