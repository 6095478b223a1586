// Reading and writing single values of an INI file that lies beside the
// running executable. Each call opens and releases the file itself; nothing
// is cached between calls, so another process's edits are always seen.
// Where the executable's folder cannot be written, "the settings directory"
// below is the user's settings folder over the executable's, as
// settings/SettingsLocation.h describes.
#pragma once

#include <string>

#include "settings/IniWriteError.h"
#include "settings/SettingsLocation.h"

namespace dorvak {

// Returns the value of Key in Section of the file FileName in the settings
// directory, as UTF-8 whatever the file's encoding (UTF-16 with a byte-order
// mark, UTF-8, or Windows-1250 line by line where a line is not UTF-8).
// Section and key names match without regard to ASCII case; only the first
// section of a name counts. The value is the text after the first "=" of the
// first matching line, without surrounding blanks and without one pair of
// matching quotes around it, and at most 2047 units of the file's encoding
// (bytes, or UTF-16 code units), cut before a character that would not fit
// whole. Never throws: a missing or unreadable file, section or key gives "".
// docs/settings-file.md has the full rules. The user's file, where it is
// consulted, gives the value of every key it holds, even an empty one; the
// file beside the executable gives the others.
std::string ReadIniValue(const std::string& Section, const std::string& Key,
                         const std::string& FileName);

// Stores Value (UTF-8) under Key in Section of the file FileName in the
// settings directory, creating the file, the section or the key where
// missing. An existing key (the first one, if it is duplicated) has its value
// replaced in place; every other byte of the file stays as it was, and the
// new text is in the file's own encoding and line ending (a new file is
// UTF-8). The file is replaced atomically, so a crash leaves either the old
// or the new content. Throws IniWriteError ("Unable to write to <path>")
// when the file cannot be written (a file or directory without write
// permission bits is refused even for root) or Value, Section or Key could
// not be stored so that they read back as given (a line break or control
// character in any of them, a name that would read as another, text that is
// not UTF-8); the file then keeps its previous content byte for byte.
// The file written is the one SettingsWritePath names.
void WriteIniValue(const std::string& Section, const std::string& Key, const std::string& Value,
                   const std::string& FileName);

}  // namespace dorvak
