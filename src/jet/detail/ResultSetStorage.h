// The packed form of a result: the rows as they were read (StoredRows),
// never changed once built, and the order in which the result shows them.
// Copies share the rows; removing a row from a result changes only its order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/ResultSet.h"
#include "jet/detail/StoredRows.h"

namespace jet {

struct ResultSet::Storage {
    std::string tableName;
    std::vector<Column> columns;
    std::shared_ptr<const detail::StoredRows> rows;
    // Result row i is stored row order[i]; while no row was removed the
    // order is empty and row i is stored row i.
    std::vector<std::uint32_t> order;
    std::size_t count = 0;

    std::size_t rowCount() const { return count; }
    std::uint32_t stored(std::size_t row) const { return order.empty() ? std::uint32_t(row) : order[row]; }
    RowLocation location(std::size_t row) const { return rows->location(stored(row)); }
    // Takes result row `row` out of the result.
    void remove(std::size_t row) {
        if (order.empty())
            for (std::uint32_t i = 0; i < count; ++i) order.push_back(i);
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(row));
        --count;
    }
    // The cell as the file compares it (StoredRows::image); false for null.
    bool image(std::size_t row, std::size_t column, std::vector<std::uint8_t>& out) const {
        return rows->image(stored(row), column, out);
    }
};

}  // namespace jet
