// Writes the rows of a result as dorvak-db prints them, one tab-separated
// line per row, fast enough that a million rows cost little more than
// reading them: numbers and plain texts go straight from the result into
// large output pieces, with no string per value.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "jet/ResultSet.h"

namespace dorvak {

class RowWriter {
public:
    // Appends the printed form of cell (row, column) to `out`: the cells
    // this writer leaves to its caller (dates, money, decimals, bytes, and
    // texts with a backslash, tab or line end, which must be escaped).
    using OtherCell = std::function<void(std::string& out, std::size_t row, std::size_t column)>;

    // `rows` must outlive the writer. With `withLocation`, each line starts
    // with the row's "page:row" and a tab.
    RowWriter(const jet::ResultSet& rows, bool withLocation, OtherCell other);

    // Writes every row, in order, to `out`. Rows are formatted a stretch at a
    // time, two stretches side by side when there are many.
    void write(std::FILE* out) const;

    // The text std::to_chars gives `d` (the shortest that reads back as
    // d), written at `out` (room for 32 bytes); returns its end.
    static char* formatDouble(char* out, double d);

private:
    void format(std::size_t from, std::size_t to, std::string& out) const;

    const jet::ResultSet& rows_;
    bool withLocation_;
    OtherCell other_;
};

}  // namespace dorvak
