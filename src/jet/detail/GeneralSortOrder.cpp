#include "jet/detail/GeneralSortOrder.h"

#include <array>
#include <bitset>
#include <vector>

#include "jet/detail/ByteWriter.h"
#include "jet/detail/Format.h"
#include "jet/detail/LikePattern.h"

namespace jet::detail {

namespace f = format;

namespace {

// The weights below were read off the keys Access itself wrote for a value
// holding every character from U+0001 to U+00FF, and for the Croatian
// letters off the keys of our price-list fixtures. The encoding test
// recomputes every stored key of every fixture from them.

enum class Kind : std::uint8_t {
    Unknown,
    Ignored,      // leaves no trace in the key (U+0000)
    Weighted,     // a primary weight, perhaps an accent weight
    LeftOut,      // no primary weight; its code and position go after the text
    PrimaryOnly,  // its primary weight is known, the rest of its key is not
};

struct Code {
    Kind kind = Kind::Unknown;
    std::uint8_t primaryLength = 0;
    std::array<std::uint8_t, 2> primary{};
    std::uint8_t accent = 0;     // 0: none
    std::uint8_t leftOutCode = 0;
};

// The primary weights of A..Z; small letters weigh as capitals.
constexpr std::uint8_t kLetterWeight[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                            0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                            0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};

// Accent weights, each shared by every letter that carries the mark.
constexpr std::uint8_t kOrdinal = 0x03, kAcute = 0x0E, kGrave = 0x0F, kCircumflex = 0x12, kDiaeresis = 0x13,
                       kCaron = 0x14, kTilde = 0x19, kRing = 0x1A, kCedilla = 0x1C, kStroke = 0x1E,
                       kSlash = 0x21, kEth = 0x68;

// Punctuation and symbols: primary weights of one or two bytes, none with an
// accent weight. Superscript digits weigh as digits.
struct Symbol {
    char16_t c;
    std::uint8_t w0, w1;
};
constexpr Symbol kSymbols[] = {
    {u' ', 0x07, 0},    {u'!', 0x09, 0},    {u'"', 0x0A, 0},    {u'#', 0x0C, 0},    {u'$', 0x0E, 0},
    {u'%', 0x10, 0},    {u'&', 0x12, 0},    {u'(', 0x14, 0},    {u')', 0x16, 0},    {u'*', 0x18, 0},
    {u'+', 0x2C, 0},    {u',', 0x1A, 0},    {u'.', 0x1C, 0},    {u'/', 0x1E, 0},    {u':', 0x20, 0},
    {u';', 0x22, 0},    {u'<', 0x2E, 0},    {u'=', 0x30, 0},    {u'>', 0x32, 0},    {u'?', 0x24, 0},
    {u'@', 0x26, 0},    {u'[', 0x27, 0},    {u'\\', 0x29, 0},   {u']', 0x2A, 0},    {u'^', 0x2B, 0x02},
    {u'_', 0x2B, 0x03}, {u'`', 0x2B, 0x07}, {u'{', 0x2B, 0x09}, {u'|', 0x2B, 0x0B}, {u'}', 0x2B, 0x0D},
    {u'~', 0x2B, 0x0F}, {0xA0, 0x08, 0x02}, {0xA1, 0x2B, 0x10}, {0xA2, 0x34, 0xA6}, {0xA3, 0x34, 0xA7},
    {0xA4, 0x34, 0xA8}, {0xA5, 0x34, 0xA9}, {0xA6, 0x2B, 0x11}, {0xA7, 0x34, 0xAA}, {0xA8, 0x2B, 0x12},
    {0xA9, 0x34, 0xAB}, {0xAB, 0x33, 0x05}, {0xAC, 0x34, 0xAC}, {0xAE, 0x34, 0xAD}, {0xAF, 0x2B, 0x13},
    {0xB0, 0x34, 0xAE}, {0xB1, 0x33, 0x04}, {0xB2, 0x3A, 0},    {0xB3, 0x3C, 0},    {0xB4, 0x2B, 0x14},
    {0xB5, 0x34, 0xAF}, {0xB6, 0x34, 0xB0}, {0xB7, 0x34, 0xB1}, {0xB8, 0x2B, 0x15}, {0xB9, 0x38, 0},
    {0xBB, 0x33, 0x07}, {0xBC, 0x37, 0x12}, {0xBD, 0x37, 0x16}, {0xBE, 0x37, 0x1A}, {0xBF, 0x2B, 0x16},
    {0xD7, 0x33, 0x09}, {0xF7, 0x33, 0x0A},
};

// Letters beyond ASCII: the capital, the letters it weighs as, its accent.
// Its small letter follows it (U+00E0 and up for Latin-1, the next code
// point in Latin Extended-A) and weighs the same.
struct Letter {
    char16_t capital;
    char16_t small;
    const char* base;  // capitals A..Z
    std::uint8_t accent;
};
constexpr Letter kLetters[] = {
    {0xC0, 0xE0, "A", kGrave},      {0xC1, 0xE1, "A", kAcute},     {0xC2, 0xE2, "A", kCircumflex},
    {0xC3, 0xE3, "A", kTilde},      {0xC4, 0xE4, "A", kDiaeresis}, {0xC5, 0xE5, "A", kRing},
    {0xC6, 0xE6, "AE", 0},          {0xC7, 0xE7, "C", kCedilla},   {0xC8, 0xE8, "E", kGrave},
    {0xC9, 0xE9, "E", kAcute},      {0xCA, 0xEA, "E", kCircumflex}, {0xCB, 0xEB, "E", kDiaeresis},
    {0xCC, 0xEC, "I", kGrave},      {0xCD, 0xED, "I", kAcute},     {0xCE, 0xEE, "I", kCircumflex},
    {0xCF, 0xEF, "I", kDiaeresis},  {0xD0, 0xF0, "D", kEth},       {0xD1, 0xF1, "N", kTilde},
    {0xD2, 0xF2, "O", kGrave},      {0xD3, 0xF3, "O", kAcute},     {0xD4, 0xF4, "O", kCircumflex},
    {0xD5, 0xF5, "O", kTilde},      {0xD6, 0xF6, "O", kDiaeresis}, {0xD8, 0xF8, "O", kSlash},
    {0xD9, 0xF9, "U", kGrave},      {0xDA, 0xFA, "U", kAcute},     {0xDB, 0xFB, "U", kCircumflex},
    {0xDC, 0xFC, "U", kDiaeresis},  {0xDD, 0xFD, "Y", kAcute},     {0xDE, 0xFE, "TH", 0},
    {0xDF, 0xDF, "SS", 0},          {0xAA, 0xAA, "A", kOrdinal},   {0xBA, 0xBA, "O", kOrdinal},
    {0xFF, 0xFF, "Y", kDiaeresis},
    // The Croatian letters of Latin Extended-A.
    {0x106, 0x107, "C", kAcute},    {0x10C, 0x10D, "C", kCaron},   {0x110, 0x111, "D", kStroke},
    {0x160, 0x161, "S", kCaron},    {0x17D, 0x17E, "Z", kCaron},
};

// Code points below this are described; everything above is unknown.
constexpr char16_t kTableEnd = 0x180;

struct Table {
    std::array<Code, kTableEnd> codes{};
    // Characters of a search text under which every text LIKE matches
    // starts with the same primary weight.
    std::bitset<kTableEnd> seekable;

    Table() {
        auto weighted = [&](char16_t c, const char* base, std::uint8_t accent) {
            Code& k = codes[c];
            k.kind = Kind::Weighted;
            k.primaryLength = 0;
            for (const char* p = base; *p; ++p) k.primary[k.primaryLength++] = kLetterWeight[*p - 'A'];
            k.accent = accent;
        };
        auto leftOut = [&](char16_t c, std::uint8_t code) {
            codes[c].kind = Kind::LeftOut;
            codes[c].leftOutCode = code;
        };
        codes[0].kind = Kind::Ignored;
        // Control characters: tab to carriage return weigh; the others are left out.
        for (char16_t c = 0x01; c <= 0x08; ++c) leftOut(c, std::uint8_t(c + 0x02));
        for (char16_t c = 0x09; c <= 0x0D; ++c) {
            codes[c].kind = Kind::Weighted;
            codes[c].primaryLength = 2;
            codes[c].primary = {0x08, std::uint8_t(c - 0x06)};
        }
        for (char16_t c = 0x0E; c <= 0x1F; ++c) leftOut(c, std::uint8_t(c - 0x03));
        for (char16_t c = 0x7F; c <= 0x9F; ++c) leftOut(c, std::uint8_t(c - 0x62));
        // The apostrophe and the hyphens sort as if absent: "AB-12" beside "AB12".
        leftOut(u'\'', 0x80);
        leftOut(u'-', 0x82);
        leftOut(0xAD, 0x83);
        for (char16_t d = 0; d < 10; ++d) {
            codes[u'0' + d].kind = Kind::Weighted;
            codes[u'0' + d].primaryLength = 1;
            codes[u'0' + d].primary = {std::uint8_t(0x36 + 2 * d), 0};
        }
        for (char16_t l = 0; l < 26; ++l) {
            char base[2] = {char('A' + l), 0};
            weighted(u'A' + l, base, 0);
            weighted(u'a' + l, base, 0);
        }
        for (const Symbol& s : kSymbols) {
            Code& k = codes[s.c];
            k.kind = Kind::Weighted;
            k.primaryLength = s.w1 ? 2 : 1;
            k.primary = {s.w0, s.w1};
        }
        for (const Letter& l : kLetters) {
            weighted(l.capital, l.base, l.accent);
            weighted(l.small, l.base, l.accent);
        }
        // LIKE takes these for I and Y, so a seek for I or Y must find
        // them too. No key we hold shows them; Jackcess' tables, built from
        // keys Access wrote, give them the primary weights of I and Y.
        codes[0x131] = Code{Kind::PrimaryOnly, 1, {kLetterWeight['I' - 'A'], 0}, 0, 0};
        codes[0x178] = Code{Kind::PrimaryOnly, 1, {kLetterWeight['Y' - 'A'], 0}, 0, 0};

        // A class of characters LIKE takes for one another is seekable when
        // all its members have the same known primary weight (or none); a
        // character only partly known is never sought itself. Only classes
        // of described characters matter: a character beyond them that LIKE
        // takes for one of them makes that one's class unknown.
        std::array<const Code*, kTableEnd> first{};
        std::bitset<kTableEnd> mixed;
        for (std::uint32_t c = 0; c < 0x10000; ++c) {
            char16_t folded = LikePattern::fold(char16_t(c));
            if (folded >= kTableEnd) continue;
            const Code* k = c < kTableEnd ? &codes[c] : nullptr;
            if (!k || k->kind == Kind::Unknown) {
                mixed.set(folded);
                continue;
            }
            const Code*& seen = first[folded];
            if (!seen) {
                seen = k;
            } else if (seen->primaryLength != k->primaryLength || seen->primary != k->primary) {
                mixed.set(folded);
            }
        }
        for (std::uint32_t c = 0; c < kTableEnd; ++c) {
            char16_t folded = LikePattern::fold(char16_t(c));
            if (codes[c].kind != Kind::Unknown && codes[c].kind != Kind::PrimaryOnly && folded < kTableEnd &&
                !mixed.test(folded))
                seekable.set(c);
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

const Code* codeOf(char16_t c) {
    if (c >= kTableEnd) return nullptr;
    const Code& k = table().codes[c];
    return k.kind == Kind::Unknown ? nullptr : &k;
}

// The part of a text a key holds: its first characters, trailing spaces dropped.
std::u16string_view keyedPart(std::u16string_view text) {
    if (text.size() > f::kTextKeyMaxCharacters) text = text.substr(0, f::kTextKeyMaxCharacters);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

}  // namespace

bool GeneralSortOrder::isGeneral(std::uint16_t localeId, std::uint8_t version) {
    return localeId == f::kSortOrderGeneral && version == f::kSortVersionGeneralLegacy;
}

bool GeneralSortOrder::knows(char16_t c) {
    const Code* k = codeOf(c);
    return k && k->kind != Kind::PrimaryOnly;
}

bool GeneralSortOrder::appendKey(std::u16string_view text, std::vector<std::uint8_t>& out) {
    text = keyedPart(text);
    for (char16_t c : text)
        if (!knows(c)) return false;
    out.push_back(f::kKeyAscendingValue);
    std::vector<std::uint8_t> accents;
    std::vector<std::uint8_t> leftOut;
    std::size_t weighted = 0;  // characters with a primary weight so far
    for (char16_t c : text) {
        const Code& k = *codeOf(c);
        if (k.kind == Kind::LeftOut) {
            // Where it stood, counted in weighted characters before it.
            auto position = std::uint16_t((f::kTextKeyPositionBase + f::kTextKeyPositionStep * weighted) |
                                          f::kTextKeyPositionFlag);
            ByteWriter(leftOut).u16be(position);
            leftOut.push_back(f::kTextKeyTrailerMark);
            leftOut.push_back(k.leftOutCode);
            continue;
        }
        if (k.kind != Kind::Weighted) continue;
        out.insert(out.end(), k.primary.begin(), k.primary.begin() + k.primaryLength);
        if (k.accent) {
            accents.resize(weighted, f::kTextKeyNoAccent);
            accents.push_back(k.accent);
        }
        ++weighted;
    }
    out.push_back(f::kTextKeyEndOfText);
    out.insert(out.end(), accents.begin(), accents.end());
    if (!leftOut.empty()) {
        out.insert(out.end(), {f::kTextKeyEndOfText, f::kTextKeyEndOfText, f::kTextKeyEndOfText});
        out.insert(out.end(), leftOut.begin(), leftOut.end());
    }
    out.push_back(f::kTextKeyEnd);
    return true;
}

bool GeneralSortOrder::seekPrefix(std::u16string_view prefix, std::vector<std::uint8_t>& out) {
    out.assign(1, f::kKeyAscendingValue);
    const Table& t = table();
    for (char16_t c : keyedPart(prefix)) {
        if (c >= kTableEnd || !t.seekable.test(c)) return false;
        const Code& k = t.codes[c];
        out.insert(out.end(), k.primary.begin(), k.primary.begin() + k.primaryLength);
    }
    return true;
}

}  // namespace jet::detail
