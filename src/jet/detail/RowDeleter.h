// Deletion of one row of a snapshot from the file, with every index of its
// table and the relationships that depend on it kept consistent.
#pragma once

#include <cstddef>

#include "jet/ResultSet.h"
#include "jet/detail/Journal.h"

namespace jet::detail {

class DatabaseView;

// Deletes from `db`'s file the row that row `row` of `result` was read from;
// `result` itself is left as it is. Refuses with Error(Conflict) when the row
// in the file no longer matches the snapshot or related records forbid it; on
// any error no byte of the file has changed (or a crash is rolled back at the
// next open).
void deleteRowInFile(DatabaseView& db, const ResultSet& result, std::size_t row,
                     JournalFileSystem& fs = JournalFileSystem::real());

}  // namespace jet::detail
