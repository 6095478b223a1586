// Little-endian fields appended to a buffer: how the engine lays out the
// files it keeps beside the database (the journal, the undo record), which
// ByteReader reads back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace jet::detail {

class ByteWriter {
public:
    // Appends to `out`, which must outlive the writer.
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

private:
    void put(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t>& out_;
};

}  // namespace jet::detail
