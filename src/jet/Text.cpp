/*
 * Converts text between UTF-16 and UTF-8. appendUtf8 does the encoding both for utf16ToUtf8 and
 * for callers that append many values to one string. It fills a stack buffer one piece at a time
 * and appends each piece whole. utf8ToUtf16 decodes byte by byte.
 */
#include "jet/Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace jet {

void appendUtf8(std::u16string_view text, std::string& out) {
    const char16_t* p = text.data();
    const std::size_t length = text.size();
    // Converted a piece at a time through a buffer on the stack.
    constexpr std::size_t kPiece = 128;  // characters; at most 3 bytes each, 4 for a pair
    // 128 characters at three bytes each, plus four for a surrogate pair begun on a piece's last
    // character, whose low half lies beyond the piece.
    char piece[kPiece * 3 + 4];
    for (std::size_t start = 0; start < length;) {
        std::size_t end = std::min(length, start + kPiece), n = 0, i = start;
        for (; i < end; ++i) {
            // Four ASCII characters at a time, their high bytes dropped.
            std::uint64_t four;
            // The mask tests the top nine bits of each 16-bit character, so a run is taken only
            // when all four are below 0x80. On a little-endian host "ABCD" loads as
            // 0x0044004300420041, and the shifts gather its low bytes into 0x44434241.
            while (i + 4 <= end && (std::memcpy(&four, p + i, 8), !(four & 0xFF80FF80FF80FF80ull))) {
                if constexpr (std::endian::native == std::endian::little) {
                    auto bytes = std::uint32_t((four & 0xFF) | ((four >> 8) & 0xFF00) | ((four >> 16) & 0xFF0000) |
                                               ((four >> 24) & 0xFF000000));
                    std::memcpy(piece + n, &bytes, 4);
                } else {
                    for (int k = 0; k < 4; ++k) piece[n + k] = char(p[i + k]);
                }
                n += 4;
                i += 4;
            }
            if (i == end) break;
            char32_t c = p[i];
            if (c < 0x80) {
                piece[n++] = char(c);
            } else if (c < 0x800) {
                piece[n++] = char(0xC0 | (c >> 6));
                piece[n++] = char(0x80 | (c & 0x3F));
            } else {
                // The low half is sought up to the end of the whole text; D83D DE00 gives 0x10000
                // + (0x3D << 10) + 0x200 = U+1F600. If the pair straddled the piece end, i ends
                // past it and the next piece resumes there through start = i.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
                    char32_t low = p[i + 1];
                    if (low >= 0xDC00 && low < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                        piece[n++] = char(0xF0 | (c >> 18));
                        piece[n++] = char(0x80 | ((c >> 12) & 0x3F));
                        piece[n++] = char(0x80 | ((c >> 6) & 0x3F));
                        piece[n++] = char(0x80 | (c & 0x3F));
                        continue;
                    }
                }
                if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone surrogate has no UTF-8
                piece[n++] = char(0xE0 | (c >> 12));
                piece[n++] = char(0x80 | ((c >> 6) & 0x3F));
                piece[n++] = char(0x80 | (c & 0x3F));
            }
        }
        out.append(piece, n);
        start = i;
    }
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    appendUtf8(text, out);
    return out;
}

// Continuation bytes add their low six bits, so E2 82 AC gives 0x20AC. A byte that starts no
// sequence becomes U+FFFD and decoding goes on at the next byte; a sequence cut off by the end
// gives U+FFFD and stops.
std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        std::size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        if (i + n > s.size()) { out.push_back(0xFFFD); break; }
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points from 0x10000 up are split into a high and a low surrogate.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

}  // namespace jet
