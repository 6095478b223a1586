// How a test shows key bytes and texts in its failure messages: hex digits,
// and printable ASCII with every other character as \uXXXX.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace jettest {

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string shown(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

}  // namespace jettest
