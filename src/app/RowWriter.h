// Writes the rows of a result as dorvak-db prints them, one line per row,
// tab-separated, as CSV or as JSON lines, fast enough that a million rows
// cost little more than reading them: numbers and plain texts go straight
// from the result into large output pieces, with no string per value.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/ResultSet.h"

namespace dorvak {

class RowWriter {
public:
    enum class Style {
        TabSeparated,  // tabs between cells, a null as \N, text escaped (\t \n \r \\)
        Csv,           // commas, text in double quotes, a null as nothing
        JsonLines,     // {"column":value,...}, a null as null
    };

    // Appends the printed form of cell (row, column) to `out`: the cells
    // this writer leaves to its caller (dates, money, decimals, Yes/No,
    // bytes, singles, and texts that need escaping or, in CSV, hold a quote).
    using OtherCell = std::function<void(std::string& out, std::size_t row, std::size_t column)>;

    // `rows` must outlive the writer. With `withLocation`, each line starts
    // with the row's "page:row" and a tab.
    RowWriter(const jet::ResultSet& rows, Style style, bool withLocation, OtherCell other);
    // Tab-separated.
    RowWriter(const jet::ResultSet& rows, bool withLocation, OtherCell other)
        : RowWriter(rows, Style::TabSeparated, withLocation, std::move(other)) {}

    // Writes every row, in order, to `out`. Rows are formatted a stretch at a
    // time, two stretches side by side when there are many.
    void write(std::FILE* out) const;
    // Appends the line of row `row` to `out`.
    void appendRow(std::size_t row, std::string& out) const;

    // The text std::to_chars gives `d` (the shortest that reads back as
    // d), written at `out` (room for 32 bytes); returns its end.
    static char* formatDouble(char* out, double d);
    // The same in plain digits where they are not too many (0, and
    // magnitudes from 1e-5 below 1e16: std::to_chars in fixed notation),
    // so that every reader takes it for the number it is. Room for 340 bytes.
    static char* formatPlainDouble(char* out, double d);
    // `text` as a JSON string, in quotes, appended to `out`.
    static void appendJsonString(std::string& out, std::string_view text);
    // `text` as a CSV field in quotes, inner quotes doubled.
    static void appendCsvQuoted(std::string& out, std::string_view text);

private:
    void append(std::size_t from, std::size_t to, std::string& out) const;

    const jet::ResultSet& rows_;
    Style style_;
    bool withLocation_;
    OtherCell other_;
    std::vector<jet::ColumnType> types_;
    std::vector<std::string> keys_;  // JSON lines: each column's "name": part
};

}  // namespace dorvak
