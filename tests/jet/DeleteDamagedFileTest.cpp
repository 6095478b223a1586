// A delete on a damaged file must change nothing: each case breaks one
// structure the delete of a chosen row would touch (its index path, the
// table's row count, the global usage map), the check must see it, and the
// delete must be refused as damage with the file left byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexEditor.h"

using namespace jet;
using jet::detail::ByteReader;
using jet::detail::ByteWriter;
using jet::detail::EditableIndexPage;
using jettest::bytesOf;
using jettest::TempDir;
namespace f = jet::detail::format;

namespace {

using Bytes = std::vector<std::uint8_t>;


EditableIndexPage indexPage(const Bytes& file, std::uint32_t number) {
    auto at = file.begin() + std::ptrdiff_t(number) * std::ptrdiff_t(f::kPageSize);
    return EditableIndexPage::decode(number, {at, at + std::ptrdiff_t(f::kPageSize)}, "test");
}

void store(Bytes& file, const EditableIndexPage& page) {
    auto image = page.encode();
    if (!image) throw std::runtime_error("page does not fit");
    std::copy(image->begin(), image->end(), file.begin() + std::ptrdiff_t(page.number) * std::ptrdiff_t(f::kPageSize));
}

RowLocation rowOf(const EditableIndexPage::Entry& e, bool leaf) {
    const std::uint8_t* p = e.bytes.data() + e.bytes.size() - 4 - (leaf ? 0 : 4);
    return {std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2], p[3]};
}

// The demo list's PrimaryKey: a root node over leaves. The row deleted is
// the second entry of the first leaf.
struct Layout {
    std::uint32_t tdef = 0, root = 0, leaf = 0;
    RowLocation row;
    std::size_t rows = 0;
};

Layout layoutOf(const std::string& path) {
    auto db = Database::open(path);
    auto& impl = dynamic_cast<jet::detail::DatabaseImpl&>(*db);
    Layout l;
    l.rows = db->readTable("Dorvak").rowCount();
    impl.pager().refresh();
    auto t = impl.table("Dorvak");
    l.tdef = t.firstPage;
    for (const auto& li : t.logicalIndexes)
        if (li.name == "PrimaryKey") l.root = t.physicalIndexes[li.physical].rootPage;
    Bytes b = bytesOf(path);
    auto root = indexPage(b, l.root);
    if (root.leaf) throw std::runtime_error("expected a node at the root");
    l.leaf = root.childOf(0);
    l.row = rowOf(indexPage(b, l.leaf).entries.at(1), true);
    return l;
}

std::size_t rowAt(const ResultSet& rs, RowLocation at) {
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        if (rs.location(r) == at) return r;
    throw std::runtime_error("no row at that location");
}

// The global usage map (page 1, row 0) as the fixtures have it: inline.
std::size_t globalMapBit(const Bytes& b, std::uint32_t page, std::uint8_t& mask) {
    std::size_t slot = ByteReader(b, "test file").u16(f::kPageSize + f::kDataRowTableOffset) & f::kRowOffsetMask;
    std::size_t map = f::kPageSize + slot;
    if (b[map] != f::kUsageMapInline) throw std::runtime_error("expected an inline map");
    std::size_t bit = page - ByteReader(b, "test file").u32(map + f::kUsageMapInlineStartOffset);
    mask = std::uint8_t(1u << (bit % 8));
    return map + f::kUsageMapInlineBitmapOffset + bit / 8;
}

struct Damage {
    const char* what;
    std::function<void(Bytes&, const Layout&)> apply;
};

}  // namespace

TEST(DeleteOnADamagedFile, IsRefusedAndChangesNoByte) {
    TempDir dir;
    const std::string intact = dir.copy("demo/Dorvak.mdb", "intact.mdb");
    const Layout l = layoutOf(intact);
    const Damage cases[] = {
        {"entries out of order in the row's leaf",
         [](Bytes& b, const Layout& l) {
             auto leaf = indexPage(b, l.leaf);
             std::swap(leaf.entries[2], leaf.entries[3]);
             store(b, leaf);
         }},
        {"the row's leaf linking to itself",
         [](Bytes& b, const Layout& l) { ByteWriter(b).putU32(std::size_t(l.leaf) * f::kPageSize + f::kIndexNextPageOffset, l.leaf); }},
        {"a node on the row's path looping to itself",
         [](Bytes& b, const Layout& l) { ByteWriter(b).putU32(std::size_t(l.root) * f::kPageSize + f::kIndexTailPageOffset, l.root); }},
        {"a row count one above the live rows",
         [](Bytes& b, const Layout& l) {
             ByteWriter(b).putU32(std::size_t(l.tdef) * f::kPageSize + f::kTdefRowCountOffset, std::uint32_t(l.rows + 1));
         }},
        {"a row count of four thousand million",
         [](Bytes& b, const Layout& l) { ByteWriter(b).putU32(std::size_t(l.tdef) * f::kPageSize + f::kTdefRowCountOffset, 4000000000u); }},
        {"the parent's entry not holding the leaf's last key",
         [](Bytes& b, const Layout& l) {
             auto root = indexPage(b, l.root);
             root.entries[0].bytes[1] ^= 0x01;
             store(b, root);
         }},
        {"a wrong free-space word on the row's leaf",
         [](Bytes& b, const Layout& l) { b[std::size_t(l.leaf) * f::kPageSize + f::kDataFreeSpaceOffset] ^= 0x10; }},
        {"the row's leaf owned by another table",
         [](Bytes& b, const Layout& l) { ByteWriter(b).putU32(std::size_t(l.leaf) * f::kPageSize + f::kIndexOwnerOffset, f::kCatalogPage); }},
        {"the global usage map calling the row's leaf free",
         [](Bytes& b, const Layout& l) {
             std::uint8_t mask = 0;
             b[globalMapBit(b, l.leaf, mask)] |= mask;
         }},
    };
    // The same delete on the intact file goes through.
    {
        auto db = Database::open(intact);
        ResultSet rs = db->readTable("Dorvak");
        db->deleteRow(rs, rowAt(rs, l.row));
        EXPECT_EQ(db->check(), std::vector<std::string>{});
    }
    const Bytes demo = jettest::fixtureBytes("demo/Dorvak.mdb");
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Bytes b = demo;
        d.apply(b, l);
        const std::string path = dir.write("Dorvak.mdb", b);
        auto db = Database::open(path);
        EXPECT_NE(db->check(), std::vector<std::string>{}) << "the check does not see it";
        ResultSet rs = db->readTable("Dorvak");
        try {
            db->deleteRow(rs, rowAt(rs, l.row));
            ADD_FAILURE() << "the delete went through";
        } catch (const Error& e) {
            std::cout << "MSG " << e.what() << "\n";
            EXPECT_EQ(e.category(), ErrorCategory::Corruption) << e.what();
            EXPECT_NE(std::string(e.what()).find("'" + path + "'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(bytesOf(path), b) << "the delete wrote into the damaged file";
        EXPECT_EQ(rs.rowCount(), l.rows) << "the refused row left the result";
    }
}
