// Walks the characters of a stored Jet 4 text value one UTF-16 unit at a
// time, so a comparison can stop at the first character it needs without
// decoding the whole value.
#pragma once

#include <cstdint>
#include <span>

#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"

namespace jet::detail {

class StoredText {
public:
    // `bytes` must outlive the walk. A value that starts FF FE is compressed:
    // a 00 byte switches between one-byte and two-byte runs; anything else
    // is plain UTF-16LE.
    explicit StoredText(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
        if (bytes.size() >= 2 && bytes[0] == format::kCompressedTextMarker0 &&
            bytes[1] == format::kCompressedTextMarker1) {
            compressed_ = true;
            oneByte_ = true;
            pos_ = 2;
        }
    }

    bool compressed() const { return compressed_; }
    // The next character into `c`; false at the end. A dangling half
    // character at the end carries nothing.
    bool next(char16_t& c) {
        if (compressed_) {
            while (pos_ < bytes_.size() && bytes_[pos_] == format::kCompressedTextSwitch) {
                oneByte_ = !oneByte_;
                ++pos_;
            }
            if (pos_ >= bytes_.size()) return false;
            if (oneByte_) {
                c = char16_t(bytes_[pos_++]);
                return true;
            }
        }
        if (pos_ + 1 >= bytes_.size()) return false;
        c = char16_t(loadU16(bytes_.data() + pos_));
        pos_ += 2;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool compressed_ = false;
    bool oneByte_ = false;
};

}  // namespace jet::detail
