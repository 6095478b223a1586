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
    // Result row i is stored row order[i].
    std::vector<std::uint32_t> order;

    std::size_t rowCount() const { return order.size(); }
    std::uint32_t stored(std::size_t row) const { return order[row]; }
    RowLocation location(std::size_t row) const { return rows->location(order[row]); }
    // The cell as the file compares it (StoredRows::image); false for null.
    bool image(std::size_t row, std::size_t column, std::vector<std::uint8_t>& out) const {
        return rows->image(order[row], column, out);
    }
};

}  // namespace jet
