// Text index keys in the "General" sort order of Access 2000-2003, the order
// every price list we have seen uses: what an index seek needs to find the
// first key a search text can match.
//
// A key holds, after its flag byte, one primary weight per character (letter
// case folded away, accents dropped, apostrophes, hyphens and control
// characters left out), then the accent weights and the positions of the
// left-out characters. Only the characters whose weights stored keys of
// Access-made files confirm are known here; for any other character the
// functions answer false and the caller must not rely on the index order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace jet::detail {

class GeneralSortOrder {
public:
    // Whether a text column's stored sort order (locale id and version, from
    // its descriptor) is this one.
    static bool isGeneral(std::uint16_t localeId, std::uint8_t version);

    // Appends the key part of a non-null `text` in an ascending index column,
    // flag byte included. Returns false, leaving `out` unchanged, when a
    // character of the keyed part of the text is not known.
    static bool appendKey(std::u16string_view text, std::vector<std::uint8_t>& out);

    // Sets `out` to the bytes that the key of every text beginning with
    // `prefix` starts with, where "beginning with" compares characters as
    // LIKE does (LikePattern::fold). Returns false when a character of the
    // prefix, or one that LIKE takes for it, has no known primary weight.
    // The bytes say nothing about accents or left-out characters: every text
    // that matches lies under them, but so do others.
    static bool seekPrefix(std::u16string_view prefix, std::vector<std::uint8_t>& out);

    // Whether appendKey knows character `c`.
    static bool knows(char16_t c);
};

}  // namespace jet::detail
