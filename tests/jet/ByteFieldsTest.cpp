/*
 * Tests ByteWriter and ByteReader against each other. A writer either appends fields to a vector
 * or puts them at offsets inside an image of fixed size, and a put outside that image throws a
 * Corruption error naming the image's label and the field. A reader takes a buffer and a label and
 * reads fields at given offsets. The first test writes bytes 0x01, 0x02 and onward in sequence, so
 * each field's position shows its byte order.
 */
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "jet/Error.h"

namespace {

using jet::detail::ByteReader;
using jet::detail::ByteWriter;

// The writer lays out what the reader reads back, byte for byte as the file
// holds it: little-endian, and big-endian where index entries point.
TEST(ByteFields, WrittenFieldsReadBackInTheFilesByteOrder) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.u8(0x01);
    w.u16(0x0302);
    w.u32(0x07060504);
    w.u64(0x0F0E0D0C0B0A0908);
    w.u16be(0x1011);
    w.u24be(0x121314);
    w.u32be(0x15161718);
    // The seven fields take 1+2+4+8+2+3+4 = 24 bytes. Byte i holds i+1 only if each little-endian
    // field puts its low byte first and each big-endian field puts its high byte first.
    ASSERT_EQ(out.size(), 1u + 2 + 4 + 8 + 2 + 3 + 4);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i + 1) << "byte " << i;

    ByteReader r(out, "fields");
    // Reads start at arbitrary offsets. At offset 1, bytes 02 03 read little-endian give 0x0302.
    // u24(3) reads 04 05 06 as 0x060504. The big-endian fields start at 1+2+4+8+2 = 17 and at 17+3
    // = 20.
    EXPECT_EQ(r.u16(1), 0x0302);
    EXPECT_EQ(r.u24(3), 0x060504u);
    EXPECT_EQ(r.u32(3), 0x07060504u);
    EXPECT_EQ(r.u64(7), 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(r.u24be(17), 0x121314u);
    EXPECT_EQ(r.u32be(20), 0x15161718u);
}

TEST(ByteFields, FieldsPutIntoAnImageChangeOnlyTheirBytes) {
    std::vector<std::uint8_t> page(16, 0xAA);
    ByteWriter w(page, "page 7");
    // putU16(2, 0x0403) sets byte 2 to 03 and byte 3 to 04. Bytes 1 and 4 to 11 keep their 0xAA
    // filler.
    w.putU8(0, 0x01);
    w.putU16(2, 0x0403);
    w.putU32(12, 0x100F0E0D);
    EXPECT_EQ(page, (std::vector<std::uint8_t>{0x01, 0xAA, 0x03, 0x04, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                               0xAA, 0x0D, 0x0E, 0x0F, 0x10}));
}

// An offset taken from a damaged page must not write past the image.
TEST(ByteFields, AFieldPutOutsideTheImageIsRefusedAndNothingIsWritten) {
    std::vector<std::uint8_t> page(16, 0);
    ByteWriter w(page, "page 7");
    // Offset 13 overruns by one byte and 16 starts at the end. With size_t(-1), offset+4 wraps
    // around to 3, so a bounds test written as an addition would wrongly pass it.
    for (std::size_t offset : {std::size_t(13), std::size_t(16), std::size_t(-1)}) {
        try {
            w.putU32(offset, 0xFFFFFFFF, "row count");
            FAIL() << "offset " << offset;
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.category(), jet::ErrorCategory::Corruption);
            EXPECT_NE(std::string(e.what()).find("page 7: row count"), std::string::npos) << e.what();
        }
    }
    // The image keeps both its bytes and its size after every refused put.
    EXPECT_EQ(page, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(page.size(), 16u);
}

}  // namespace
