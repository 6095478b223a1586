// Whether a folder may take new files: the settings file is written by
// replacing it through a new file in its folder, so both the lookup that
// chooses where to write and the write itself ask the same question.
#pragma once

#include <string>

namespace dorvak {

// The folder part of `path`: "." for a bare name, "/" for a file in the root.
std::string DirectoryOf(const std::string& path);

// True when `directory` is a folder with write permission bits that the
// process may write. The bits decide first, even for root: a folder nobody
// may write is read-only on purpose, and root would pass access() anyway.
bool IsWritableDirectory(const std::string& directory);

}  // namespace dorvak
