// The bytes of one settings file read as the Windows profile routines read
// them: which section and key a line is, in which encoding its text is, and
// the bytes the file gets when one value changes. No file access here; see
// docs/settings-file.md for the rules and where they come from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvak {

class IniText {
public:
    // Values longer than this many units of their line's encoding (bytes of
    // UTF-8 or Windows-1250, UTF-16 code units) are cut, as the profile
    // routines of the original platform did with their fixed buffer.
    static constexpr std::size_t kMaxValueLength = 2047;

    // `bytes` is the whole file (empty for a missing one) and must outlive
    // this object.
    explicit IniText(std::string_view bytes);

    // The value of `key` in the first section named `section`, as UTF-8:
    // without surrounding blanks, without one pair of matching quotes, cut to
    // kMaxValueLength without splitting a character. Nothing when there is no
    // such key or either name is empty.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The file's bytes with `value` (UTF-8) stored under `key` in `section`:
    // the first such key has the text after its "=" replaced, or a key line
    // is added after the last line of the first such section, or the section
    // is added at the end. Every other byte stays. The new text is in the
    // file's encoding and line ending. Nothing when the names or the value
    // would not read back exactly as given (a line break, a stray control
    // character, a "]" in the section, a "=" in the key, a character the
    // file's code page lacks where UTF-8 cannot stand in either).
    std::optional<std::string> withValue(std::string_view section, std::string_view key,
                                         std::string_view value) const;

private:
    // How the file keeps its text, told by its first bytes.
    enum class Encoding {
        Bytes,         // no mark: each line UTF-8 if it is valid UTF-8, else Windows-1250
        Utf8WithMark,  // EF BB BF, then as Bytes, but new text goes in as UTF-8
        Utf16Le,       // FF FE, then UTF-16 little-endian
        Utf16Be,       // FE FF, then UTF-16 big-endian
    };

    // One line in code units of the file's body: [begin, contentEnd) is its
    // text, [contentEnd, end) its ending ("\n", "\r\n", a lone "\r" at the
    // end of the file, or nothing).
    struct Line {
        std::size_t begin = 0;
        std::size_t contentEnd = 0;
        std::size_t end = 0;
    };

    // How a line's text is stored.
    enum class Code { Utf8, Windows1250, Utf16 };

    struct Found;

    bool isUtf16() const;
    std::size_t unitCount() const;
    char16_t unit(std::size_t index) const;
    std::size_t byteOffset(std::size_t unit) const;
    std::optional<Line> nextLine(std::size_t from) const;
    bool isStray(std::size_t begin, std::size_t end) const;
    Code lineCode(const Line& line) const;
    std::optional<std::string> decode(std::size_t begin, std::size_t end, Code code) const;
    Found locate(std::string_view section, std::string_view key) const;
    std::string lineEnding() const;
    std::optional<std::string> encode(std::string_view text, Code code) const;
    std::optional<std::string> splice(const Found& found, std::string_view section,
                                      std::string_view key, std::string_view value,
                                      Code code) const;

    std::string_view bytes_;
    Encoding encoding_ = Encoding::Bytes;
    std::size_t start_ = 0;  // bytes of the byte-order mark
};

}  // namespace dorvak
