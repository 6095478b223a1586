// The text encodings a settings file comes in, converted to and from UTF-8,
// which is the text of the rest of the program. Windows-1250 is the code
// page of a Croatian Windows system: a file written there by the profile
// routines holds its letters in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvak {

// True when `bytes` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing beyond U+10FFFF. Text in a Windows
// code page almost never passes, because its letters above 0x7F rarely form
// such sequences. ASCII and the empty text pass.
bool IsUtf8(std::string_view bytes);

// The UTF-8 text of Windows-1250 bytes. Every byte has a character: the five
// the code page leaves unassigned (0x81, 0x83, 0x88, 0x90, 0x98) become the
// control characters of the same number, as Windows converts them, so that
// they are written back as the same bytes.
std::string Windows1250ToUtf8(std::string_view bytes);

// The Windows-1250 bytes of UTF-8 text; nothing when `text` is not UTF-8 or
// holds a character the code page lacks.
std::optional<std::string> Utf8ToWindows1250(std::string_view text);

// The UTF-8 text of UTF-16 code units; nothing when a surrogate has no
// partner, since such a unit is no character at all.
std::optional<std::string> Utf16ToUtf8(std::u16string_view units);

// The UTF-16 code units of UTF-8 text; nothing when `text` is not UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// The number of UTF-8 bytes of the character that starts with `lead`, for
// text already known to be UTF-8.
std::size_t Utf8CharLength(unsigned char lead);

}  // namespace dorvak
