// The check must see damage, or every "check passes" above proves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"
#include "jet/detail/IndexEditor.h"

using jettest::TempDir;

namespace {

constexpr std::size_t kPage = 4096;

// In edge/Dorvak.mdb: the SIFRA index's two leaves (39 then 38) under root
// 27, 39 by the root's one entry, 38 at its tail; both index pages name the
// table's definition page at offset 4.
constexpr std::size_t kRoot = 27, kLeafFirst = 39, kLeafSecond = 38;

using jet::detail::ByteReader;
namespace f = jet::detail::format;
using jet::detail::EditableIndexPage;

EditableIndexPage indexPage(const std::vector<std::uint8_t>& file, std::size_t number) {
    auto at = file.begin() + std::ptrdiff_t(number * kPage);
    return EditableIndexPage::decode(std::uint32_t(number), {at, at + std::ptrdiff_t(kPage)},
                                     "test");
}

void store(std::vector<std::uint8_t>& file, const EditableIndexPage& page) {
    auto image = page.encode();
    if (!image) throw std::runtime_error("page " + std::to_string(page.number) + " does not fit");
    if (file.size() < (page.number + 1) * kPage) file.resize((page.number + 1) * kPage, 0);
    std::copy(image->begin(), image->end(), file.begin() + std::ptrdiff_t(page.number * kPage));
}

// The entry a node stores for a leaf: the leaf's last entry, then its page.
EditableIndexPage::Entry entryFor(const EditableIndexPage& leaf) {
    auto bytes = leaf.entries.back().bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(leaf.number >> shift));
    return {bytes};
}

struct Damage {
    const char* what;
    const char* expectedText;  // a word the report must contain
    void (*apply)(std::vector<std::uint8_t>&);
};

}  // namespace

TEST(IntegrityCheck, ReportsEachKindOfDamageAndPassesTheIntactFile) {
    const Damage cases[] = {
        {"row count one too high", "counts",
         [](std::vector<std::uint8_t>& b) {
             std::size_t tdef = ByteReader(b, "test file").u32(kLeafSecond * kPage + 4);
             b[tdef * kPage + 16] += 1;
         }},
        {"a broken sibling link", "links",
         [](std::vector<std::uint8_t>& b) { b[kLeafSecond * kPage + 12] = 0; }},
        {"a wrong free-space word", "free",
         [](std::vector<std::uint8_t>& b) { b[kLeafFirst * kPage + 2] ^= 0x10; }},
        {"an entry dropped from a leaf", "no entry",
         [](std::vector<std::uint8_t>& b) {
             // Clear the mask bit of the leaf's last entry: it merges into nothing.
             std::size_t mask = kLeafSecond * kPage + 27;
             for (std::size_t i = 453; i-- > 0;)
                 if (b[mask + i]) {
                     for (int bit = 7; bit >= 0; --bit)
                         if (b[mask + i] & (1 << bit)) {
                             b[mask + i] &= std::uint8_t(~(1 << bit));
                             return;
                         }
                 }
         }},
        {"the leaves in the wrong order", "before the end of the leaf before it",
         [](std::vector<std::uint8_t>& b) {
             // The root names 38 first and 39 at its tail, its entry still
             // holding 38's last key: only the order across pages is wrong.
             auto root = indexPage(b, kRoot);
             root.entries = {entryFor(indexPage(b, kLeafSecond))};
             root.tail = kLeafFirst;
             store(b, root);
         }},
    };
    TempDir dir;
    std::string tool = std::string(DORVAK_BINARY_DIR) + "/src/app/dorvak-db";
    {
        std::string path = dir.copy("edge/Dorvak.mdb");
        EXPECT_EQ(jet::Database::open(path)->check(), std::vector<std::string>{});
        EXPECT_EQ(std::system(("'" + tool + "' check '" + path + "' > /dev/null").c_str()), 0);
    }
    for (const Damage& d : cases) {
        auto bytes = jettest::fixtureBytes("edge/Dorvak.mdb");
        d.apply(bytes);
        std::string path = dir.write("Dorvak.mdb", bytes);
        auto problems = jet::Database::open(path)->check();
        ASSERT_FALSE(problems.empty()) << d.what;
        bool named = false;
        for (const auto& p : problems) named |= p.find(d.expectedText) != std::string::npos;
        EXPECT_TRUE(named) << d.what << ": " << problems.front();
        EXPECT_NE(std::system(("'" + tool + "' check '" + path + "' > /dev/null").c_str()), 0)
            << d.what;
    }
}

// Node shapes Access never writes, on trees that are otherwise whole: the
// check must name the shape, and nothing else is there to give it away.
TEST(IntegrityCheck, ReportsNodeShapesAccessNeverWrites) {
    const Damage cases[] = {
        {"a node with entries but no tail", "has 2 entries but no tail",
         [](std::vector<std::uint8_t>& b) {
             auto root = indexPage(b, kRoot);
             root.entries.push_back(entryFor(indexPage(b, kLeafSecond)));
             root.tail = 0;
             store(b, root);
         }},
        {"a node whose only child is its tail", "its only child",
         [](std::vector<std::uint8_t>& b) {
             // The root's children move one level down, to a new page at the
             // end of the file that the root names at its tail alone,
             auto below = indexPage(b, kRoot);
             below.number = std::uint32_t(b.size() / kPage);
             store(b, below);
             // and the global usage map (page 1, row 0, inline) takes it into use.
             std::size_t map = kPage + (jet::detail::loadU16(&b[kPage + f::kDataRowTableOffset]) & f::kRowOffsetMask);
             std::size_t bit = below.number - ByteReader(b, "test file").u32(map + 1);
             b[map + 5 + bit / 8] &= std::uint8_t(~(1u << (bit % 8)));
             auto root = indexPage(b, kRoot);
             root.entries.clear();
             root.tail = below.number;
             store(b, root);
         }},
        {"a leaf naming a tail", "names a tail child",
         [](std::vector<std::uint8_t>& b) {
             b[kLeafFirst * kPage + 20] = std::uint8_t(kLeafSecond);
         }},
    };
    TempDir dir;
    for (const Damage& d : cases) {
        auto bytes = jettest::fixtureBytes("edge/Dorvak.mdb");
        d.apply(bytes);
        std::string path = dir.write("Dorvak.mdb", bytes);
        auto problems = jet::Database::open(path)->check();
        EXPECT_EQ(problems.size(), 1u)
            << d.what << (problems.empty() ? "" : ": " + problems.front());
        for (const auto& p : problems)
            EXPECT_NE(p.find(d.expectedText), std::string::npos) << d.what << ": " << p;
    }
}

// Files as Access and the fixtures' writer left them are consistent; Access
// leaves the row counts of its own system tables stale, which is no damage.
TEST(IntegrityCheck, PassesEveryIntactFixtureIncludingAccessOwnFiles) {
    for (const char* name : {"access/testV2000.mdb", "access/testV2003.mdb", "access/indexTestV2000.mdb",
                             "access/delTestV2000.mdb", "access/overflowTestV2000.mdb", "demo/Dorvak.mdb",
                             "relations/Dorvak-cascade.mdb"}) {
        TempDir dir;
        EXPECT_EQ(jet::Database::open(dir.copy(name))->check(), std::vector<std::string>{}) << name;
    }
}
