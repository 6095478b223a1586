// Text as the engine and the code above it treat it alike: names compared
// case-blind the one way the engine compares them.
#pragma once

#include <cstddef>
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

}  // namespace jet
