// Shops bring their Set.ini from Windows, so a file reads here as the
// profile routines read it there (docs/settings-file.md has the sources):
//
// 1. A byte-order mark decides the encoding: FF FE is UTF-16 little-endian,
//    FE FF big-endian, EF BB BF UTF-8. Without one, each line is UTF-8 when
//    it is valid UTF-8 and Windows-1250 otherwise; a line decides for itself,
//    so a Windows file with a line added by a Linux editor reads right in
//    both, and one odd byte cannot turn the whole file into another encoding.
// 2. A line holding a stray control character (a NUL from an editor or a
//    disk) is spoiled: it is no key and no section name, and the lines
//    around it read as before. A spoiled line that starts with "[" still
//    ends the section above it, so the keys below it are never taken for
//    that section's.
// 3. A line starting with "[" opens a section named by the text up to the
//    first "]" or, when the "]" is missing, up to the end of the line.
// 4. Only the first section of a name counts; keys in a repeated section
//    are neither read nor written. In that section the first key of a name
//    counts; a line starting with ";" is a comment.
//
// A write touches only the text after the key's "=", or inserts whole lines,
// so every other byte stays, in whatever encoding it is.

#include "settings/IniText.h"

#include "settings/TextEncoding.h"

#include <vector>

namespace dorvak {

namespace {

constexpr char16_t kLineFeed = u'\n';
constexpr char16_t kCarriageReturn = u'\r';

// The blanks the profile routines strip around names and values.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && IsBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Control characters that a text file has no use for. Tab, the line
// breaks, form feed and the DOS end-of-file mark (Ctrl+Z) do occur in
// hand-made files and spoil nothing.
bool IsStrayControl(char16_t c) {
    return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f' &&
           c != 0x1A;
}

// The name of a section header line (its text starts with "[").
std::string_view SectionName(std::string_view text) {
    text = Trim(text);
    text.remove_prefix(1);
    return Trim(text.substr(0, text.find(']')));
}

}  // namespace

struct IniText::Found {
    bool sectionFound = false;
    // Just past the last non-blank line of the first section of the name:
    // where a new key goes, so that blank lines keep separating sections.
    std::size_t sectionEnd = 0;
    std::optional<Line> keyLine;
    std::size_t valueBegin = 0;  // just past the key's "="
    Code keyCode = Code::Utf8;
    std::string rawValue;  // everything after the "=", as UTF-8
};

IniText::IniText(std::string_view bytes) : bytes_(bytes) {
    if (bytes_.starts_with("\xFF\xFE")) {
        encoding_ = Encoding::Utf16Le;
        start_ = 2;
    } else if (bytes_.starts_with("\xFE\xFF")) {
        encoding_ = Encoding::Utf16Be;
        start_ = 2;
    } else if (bytes_.starts_with("\xEF\xBB\xBF")) {
        encoding_ = Encoding::Utf8WithMark;
        start_ = 3;
    }
}

bool IniText::isUtf16() const {
    return encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be;
}

// A UTF-16 file of odd length ends in a stray byte outside every code unit;
// it stays where it is, and new text goes in before it so that the units
// after it keep their alignment.
std::size_t IniText::unitCount() const {
    return isUtf16() ? (bytes_.size() - start_) / 2 : bytes_.size() - start_;
}

char16_t IniText::unit(std::size_t index) const {
    const std::size_t at = byteOffset(index);
    const auto first = static_cast<unsigned char>(bytes_[at]);
    if (!isUtf16()) return first;
    const auto second = static_cast<unsigned char>(bytes_[at + 1]);
    return encoding_ == Encoding::Utf16Le ? static_cast<char16_t>(first | (second << 8))
                                          : static_cast<char16_t>((first << 8) | second);
}

std::size_t IniText::byteOffset(std::size_t unit) const {
    return start_ + (isUtf16() ? unit * 2 : unit);
}

std::optional<IniText::Line> IniText::nextLine(std::size_t from) const {
    const std::size_t count = unitCount();
    if (from >= count) return std::nullopt;
    std::size_t lineFeed = from;
    if (isUtf16()) {
        while (lineFeed < count && unit(lineFeed) != kLineFeed) ++lineFeed;
    } else {
        const std::size_t at = bytes_.find('\n', byteOffset(from));
        lineFeed = at == std::string_view::npos ? count : at - start_;
    }
    Line line{from, lineFeed, lineFeed == count ? count : lineFeed + 1};
    if (line.contentEnd > from && unit(line.contentEnd - 1) == kCarriageReturn) --line.contentEnd;
    return line;
}

bool IniText::isStray(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i) {
        if (IsStrayControl(unit(i))) return true;
    }
    return false;
}

IniText::Code IniText::lineCode(const Line& line) const {
    if (isUtf16()) return Code::Utf16;
    const std::string_view raw =
        bytes_.substr(byteOffset(line.begin), line.contentEnd - line.begin);
    return IsUtf8(raw) ? Code::Utf8 : Code::Windows1250;
}

std::optional<std::string> IniText::decode(std::size_t begin, std::size_t end, Code code) const {
    switch (code) {
        case Code::Utf8:
            return std::string(bytes_.substr(byteOffset(begin), end - begin));
        case Code::Windows1250:
            return Windows1250ToUtf8(bytes_.substr(byteOffset(begin), end - begin));
        case Code::Utf16: {
            std::u16string units;
            units.reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i) units += unit(i);
            return Utf16ToUtf8(units);
        }
    }
    return std::nullopt;
}

IniText::Found IniText::locate(std::string_view section, std::string_view key) const {
    Found found;
    if (section.empty() || key.empty()) return found;
    bool inSection = false;
    for (auto line = nextLine(0); line; line = nextLine(line->end)) {
        std::size_t first = line->begin;
        while (first < line->contentEnd && IsBlank(unit(first))) ++first;
        if (first == line->contentEnd) continue;
        const bool header = unit(first) == u'[';
        // Only headers matter outside the section, so other lines are not
        // even decoded there.
        if (!header && !inSection) continue;
        const Code code = lineCode(*line);
        const std::optional<std::string> text = isStray(line->begin, line->contentEnd)
                                                    ? std::nullopt
                                                    : decode(line->begin, line->contentEnd, code);
        if (header) {
            // A repeated section is never looked at: the first one ended here.
            if (inSection) break;
            if (text && EqualsIgnoringCase(SectionName(*text), section)) {
                inSection = true;
                found.sectionFound = true;
                found.sectionEnd = line->end;
            }
            continue;
        }
        found.sectionEnd = line->end;
        if (!text) continue;
        const std::string_view textView = *text;
        if (Trim(textView).front() == ';') continue;
        const std::size_t eq = textView.find('=');
        if (eq == std::string_view::npos) continue;
        if (!EqualsIgnoringCase(Trim(textView.substr(0, eq)), key)) continue;
        // "=" is one unit in every encoding here and never part of a longer
        // character, so the first "=" of the units is the first of the text.
        std::size_t unitEq = line->begin;
        while (unit(unitEq) != u'=') ++unitEq;
        found.keyLine = line;
        found.valueBegin = unitEq + 1;
        found.keyCode = code;
        found.rawValue = textView.substr(eq + 1);
        return found;
    }
    return found;
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
    const Found found = locate(section, key);
    if (!found.keyLine) return std::nullopt;
    std::string_view value = Trim(found.rawValue);
    // The profile routines drop one pair of matching quotes around a value,
    // so a file written for them reads the same here.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // Counted in the units the file stores, so a Windows-1250 value keeps
    // 2047 letters as it did there; half a character would be no text.
    std::size_t used = 0;
    std::size_t cut = 0;
    while (cut < value.size()) {
        const std::size_t length = Utf8CharLength(static_cast<unsigned char>(value[cut]));
        const std::size_t units = found.keyCode == Code::Utf8          ? length
                                  : found.keyCode == Code::Windows1250 ? 1
                                  : length == 4                        ? 2
                                                                       : 1;
        if (used + units > kMaxValueLength) break;
        used += units;
        cut += length;
    }
    return std::string(value.substr(0, cut));
}

std::string IniText::lineEnding() const {
    for (std::size_t i = 0; i < unitCount(); ++i) {
        if (unit(i) == kLineFeed) return (i > 0 && unit(i - 1) == kCarriageReturn) ? "\r\n" : "\n";
    }
    // A file without any line break: UTF-16 comes from Windows, anything
    // else is taken to be made here.
    return isUtf16() ? "\r\n" : "\n";
}

std::optional<std::string> IniText::encode(std::string_view text, Code code) const {
    switch (code) {
        case Code::Utf8:
            if (!IsUtf8(text)) return std::nullopt;
            return std::string(text);
        case Code::Windows1250:
            return Utf8ToWindows1250(text);
        case Code::Utf16: {
            const auto units = Utf8ToUtf16(text);
            if (!units) return std::nullopt;
            std::string out;
            out.reserve(units->size() * 2);
            for (char16_t u : *units) {
                const char low = static_cast<char>(u & 0xFF);
                const char high = static_cast<char>(u >> 8);
                if (encoding_ == Encoding::Utf16Le) {
                    out += low;
                    out += high;
                } else {
                    out += high;
                    out += low;
                }
            }
            return out;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniText::splice(const Found& found, std::string_view section,
                                           std::string_view key, std::string_view value,
                                           Code code) const {
    std::size_t at = 0;
    std::size_t resume = 0;
    std::string text;
    if (found.keyLine) {
        // Everything after the "=" goes, blanks included: the file then holds
        // the value exactly as given, while the key keeps its own spelling.
        at = found.valueBegin;
        resume = found.keyLine->contentEnd;
        text = value;
    } else {
        const std::string eol = lineEnding();
        at = found.sectionFound ? found.sectionEnd : unitCount();
        resume = at;
        // The line before may be the file's last, without an ending, or
        // with a lone "\r" that only a "\n" after it keeps out of its text.
        if (at > 0 && unit(at - 1) == kCarriageReturn) text = "\n";
        if (at > 0 && unit(at - 1) != kLineFeed && unit(at - 1) != kCarriageReturn) text = eol;
        if (!found.sectionFound) {
            text += '[';
            text += section;
            text += ']';
            text += eol;
        }
        text += key;
        text += '=';
        text += value;
        text += eol;
    }
    const auto encoded = encode(text, code);
    if (!encoded) return std::nullopt;
    std::string out;
    out.reserve(bytes_.size() + encoded->size());
    out.append(bytes_.substr(0, byteOffset(at)));
    out += *encoded;
    out.append(bytes_.substr(byteOffset(resume)));
    return out;
}

std::optional<std::string> IniText::withValue(std::string_view section, std::string_view key,
                                              std::string_view value) const {
    const Found found = locate(section, key);
    std::vector<Code> codes;
    if (isUtf16()) {
        codes = {Code::Utf16};
    } else {
        // A file with any Windows-1250 line came from Windows and gets its new
        // text in the code page too. Where that cannot hold the value, or its
        // bytes would read as UTF-8, or the kept part of a replaced line is
        // UTF-8 with letters, the text goes in as UTF-8 instead, which reads
        // back here since each line is read on its own.
        const Code fileCode = encoding_ == Encoding::Utf8WithMark || IsUtf8(bytes_.substr(start_))
                                  ? Code::Utf8
                                  : Code::Windows1250;
        codes = {fileCode, fileCode == Code::Utf8 ? Code::Windows1250 : Code::Utf8};
    }
    for (Code code : codes) {
        auto result = splice(found, section, key, value, code);
        if (!result) continue;
        // The one test of everything that could go wrong on the way: a line
        // break or stray control character in a name or the value, a "]" in
        // the section, a "=" or leading ";" in the key, blanks around a name.
        const Found check = IniText(*result).locate(section, key);
        if (check.keyLine && check.rawValue == value) return result;
    }
    return std::nullopt;
}

}  // namespace dorvak
