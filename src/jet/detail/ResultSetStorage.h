// The packed form of a result: each column's values side by side (see
// ColumnValues), read once into rows that never change, and the order in
// which the result shows them. Copies share the rows; removing a row from
// the result changes only its order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/ResultSet.h"
#include "jet/detail/ColumnValues.h"

namespace jet {

struct ResultSet::Storage {
    // The rows as they were read, never changed once built.
    struct Rows {
        std::vector<std::uint32_t> locations;  // page << 8 | row, as index entries point
        std::vector<detail::ColumnValues> columns;
    };

    std::string tableName;
    std::vector<Column> columns;
    std::shared_ptr<const Rows> rows;
    // Result row i is stored row order[i].
    std::vector<std::uint32_t> order;

    std::size_t rowCount() const { return order.size(); }
    std::uint32_t stored(std::size_t row) const { return order[row]; }
    const detail::ColumnValues& values(std::size_t column) const { return rows->columns[column]; }
    RowLocation location(std::size_t row) const {
        std::uint32_t packed = rows->locations[stored(row)];
        return RowLocation{packed >> 8, static_cast<std::uint16_t>(packed & 0xFF)};
    }
    // The cell as the file compares it (ColumnValues::image); false for null.
    bool image(std::size_t row, std::size_t column, std::vector<std::uint8_t>& out) const {
        return values(column).image(stored(row), out);
    }
};

}  // namespace jet
