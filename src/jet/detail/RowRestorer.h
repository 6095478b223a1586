// Taking back the most recent delete of a file from its undo record: the
// rows it deleted put back exactly, or nothing written at all.
#pragma once

#include <string>

#include "jet/Database.h"
#include "jet/detail/Journal.h"
#include "jet/detail/PageFile.h"

namespace jet::detail {

// Takes back the most recent delete recorded for the database at `dbPath`,
// open as `file`, by writing the pages it changed back through `writer`
// (see UndoRecord.cpp for which delete that is and when it may be written).
// Takes the file's exclusive lock and rolls back a crashed write first, as a
// delete does. Error(NotFound) when no delete is recorded, Error(Conflict)
// when the file changed since it or the record cannot be used; then, as on a
// lock, read-only or I/O error before the write, no byte of the file has
// changed. A failure during the write leaves the file as before or as after
// (rolled back at the next open at the latest).
Database::RestoredRow undoLastDeleteInFile(const std::string& dbPath, PageFile& file, Journal& writer,
                                           JournalFileSystem& fs);

}  // namespace jet::detail
