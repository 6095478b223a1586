// Fixed-width fields written into a byte buffer, the counterpart of
// ByteReader: appended at its end (the files the engine keeps beside the
// database: the journal, the undo record), or put at an offset of an image
// that already holds them (a page being changed), where the field is
// checked against the image first. Little-endian, save the big-endian
// pointers of index entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/Error.h"

namespace jet::detail {

class ByteWriter {
public:
    // Writes into `out`, which must outlive the writer; `place` names the
    // image in the error a field outside it raises.
    explicit ByteWriter(std::vector<std::uint8_t>& out, std::string place = "image")
        : out_(out), place_(std::move(place)) {}

    // Appended at the end.
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { append(v, 2); }
    void u32(std::uint32_t v) { append(v, 4); }
    void u64(std::uint64_t v) { append(v, 8); }
    void u16be(std::uint16_t v) { appendBigEndian(v, 2); }
    void u24be(std::uint32_t v) { appendBigEndian(v, 3); }
    void u32be(std::uint32_t v) { appendBigEndian(v, 4); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

    // Put at `offset`, overwriting what is there; Error(Corruption) naming the
    // place and `what` unless the field lies inside the image.
    void putU8(std::size_t offset, std::uint8_t v, const char* what = "byte") { put(offset, v, 1, what); }
    void putU16(std::size_t offset, std::uint16_t v, const char* what = "field") { put(offset, v, 2, what); }
    void putU32(std::size_t offset, std::uint32_t v, const char* what = "field") { put(offset, v, 4, what); }

private:
    void append(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void appendBigEndian(std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void put(std::size_t offset, std::uint64_t v, std::size_t width, const char* what) {
        if (offset > out_.size() || width > out_.size() - offset) [[unlikely]]
            outside(offset, width, what);
        for (std::size_t i = 0; i < width; ++i) out_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    [[noreturn, gnu::cold, gnu::noinline]] void outside(std::size_t offset, std::size_t length,
                                                        const char* what) const {
        throw Error(ErrorCategory::Corruption, place_ + ": " + what + " at offset " + std::to_string(offset) +
                                                   " (" + std::to_string(length) + " bytes) lies outside its " +
                                                   std::to_string(out_.size()) + " bytes.");
    }

    std::vector<std::uint8_t>& out_;
    std::string place_;
};

}  // namespace jet::detail
