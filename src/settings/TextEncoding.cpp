/*
 * Converts settings text between UTF-8 and Windows-1250 or UTF-16. Conversions out of UTF-8 first
 * check the whole input with IsUtf8, so NextChar and Utf8CharLength only ever walk well-formed
 * sequences and never read past the end. Bytes above 0x7F map to characters through the 128-entry
 * table, and the reverse direction searches that same table. AppendUtf8 builds all UTF-8 output,
 * and conversions that can fail give an empty optional rather than a substitute character.
 */
#include "settings/TextEncoding.h"

#include <array>

namespace dorvak {

namespace {

// The characters of the bytes 0x80-0xFF in Windows-1250 (the Unicode
// consortium's mapping of the code page); the bytes below are ASCII.
constexpr std::array<char16_t, 128> kWindows1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};

// Writes the one- to four-byte form of c; for example U+0160 is below 0x800, so it becomes
// 0xC0|0x05 = 0xC5 and then 0x80|0x20 = 0xA0.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character at `i` of text known to be UTF-8; moves `i` past it.
char32_t NextChar(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8CharLength(lead);
    // The mask 0x7F >> length keeps 5, 4 or 3 payload bits for lengths 2, 3 or 4, so lead 0xC5
    // gives 0xC5 & 0x1F = 5.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        // Each continuation byte adds six bits: after 5, the byte 0xA0 gives (5 << 6) | 0x20 =
        // 0x160.
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    return c;
}

}  // namespace

// Only the lead's range is looked at, so a continuation byte or an invalid lead still gets a
// length; the answer means something only at a character start in validated text.
std::size_t Utf8CharLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The second byte's range narrows where a wider range would allow
        // overlong forms, surrogates or code points past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads 0xC0 and 0xC1 could only start overlong forms, and they fail in the else branch
        // along with 0xF5-0xFF and stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The remaining size is checked before any continuation byte is read, so a sequence cut
        // off at the end fails instead of reading past s.
        if (s.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            // Only the first continuation byte gets the narrowed range; for example, E0 9F 80
            // fails because 0x9F is below 0xA0. Later bytes need only the 10xxxxxx pattern.
            if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string Windows1250ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        // Every byte has an entry, so this conversion cannot fail.
        AppendUtf8(out, byte < 0x80 ? byte : kWindows1250High[byte - 0x80]);
    }
    return out;
}

std::optional<std::string> Utf8ToWindows1250(std::string_view text) {
    if (!IsUtf8(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextChar(text, i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // A linear search: settings values are short and the table small.
        std::size_t k = 0;
        while (k < kWindows1250High.size() && kWindows1250High[k] != c) ++k;
        // A single character missing from the code page fails the whole text, so no partial result
        // is ever returned.
        if (k == kWindows1250High.size()) return std::nullopt;
        // k is the table index, and k < 128 keeps 0x80 + k within one byte.
        out += static_cast<char>(0x80 + k);
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate must be directly followed by a low one; otherwise, including at the
            // end of the units, the text is rejected.
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            const char16_t low = units[++i];
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    if (!IsUtf8(text)) return std::nullopt;
    std::u16string out;
    // A UTF-8 text never has fewer bytes than its UTF-16 code units, so the reserve is always
    // enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextChar(text, i);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // This reverses the pairing: 0x1F600 - 0x10000 = 0xF600, whose top ten bits 0x3D give
            // D83D and whose low ten bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace dorvak
