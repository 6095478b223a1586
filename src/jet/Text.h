// Text as the engine and the code above it treat it alike: names compared
// case-blind the one way the engine compares them, and text (UTF-16, as the
// file holds it) turned into UTF-8 for names and output, and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jet {

// `c` with a-z folded to A-Z and every other character as it is: only ASCII
// letters fold, so no locale can make two different names equal.
template <typename Char>
constexpr Char foldAsciiCase(Char c) {
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

namespace detail {
template <typename Char>
constexpr bool equalsFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAsciiCase(a[i]) != foldAsciiCase(b[i])) return false;
    return true;
}
}  // namespace detail

// Whether `a` and `b` name the same table, column, parameter or key:
// equal once foldAsciiCase has folded both.
constexpr bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) { return detail::equalsFolded(a, b); }
constexpr bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    return detail::equalsFolded(a, b);
}

// Appends `text` to `out` as UTF-8. A lone surrogate, which UTF-8 cannot
// hold, becomes U+FFFD. Runs of ASCII are copied several characters at a
// time: a search's whole result may pass through here.
void appendUtf8(std::u16string_view text, std::string& out);
std::string utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; a malformed or cut-short sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace jet
