// What a seek in the General sort order may rely on. The keys themselves are
// proven against every stored key of every fixture by jet_index_key_test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Printable.h"
#include "jet/detail/GeneralSortOrder.h"

namespace {

using jet::detail::GeneralSortOrder;

using jettest::hex;
using jettest::shown;

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(std::uint8_t(b));
    return out;
}

struct SeekCase {
    std::u16string prefix;
    bool seekable;
    std::vector<std::uint8_t> bytes;  // when seekable
};

TEST(GeneralSortOrder, SeekPrefixKeepsOnlyWhatEveryMatchingKeyBeginsWith) {
    const SeekCase cases[] = {
        // Letter case and accents are not in the primary weights.
        {u"ab", true, bytes({0x7F, 0x4A, 0x4C})},
        {u"AB", true, bytes({0x7F, 0x4A, 0x4C})},
        {u"\u010Cs\u017E", true, bytes({0x7F, 0x4D, 0x6B, 0x78})},
        {u"CSZ", true, bytes({0x7F, 0x4D, 0x6B, 0x78})},
        // Hyphens and apostrophes weigh nothing; trailing spaces are not
        // keyed, leading ones are.
        {u"AB-'", true, bytes({0x7F, 0x4A, 0x4C})},
        {u"AB  ", true, bytes({0x7F, 0x4A, 0x4C})},
        {u"  AB", true, bytes({0x7F, 0x07, 0x07, 0x4A, 0x4C})},
        {u"-", true, bytes({0x7F})},
        // Two-byte weights and letters that weigh as two.
        {u"_\u00C6", true, bytes({0x7F, 0x2B, 0x03, 0x4A, 0x51})},
        // Dotless i is taken for I by LIKE but no stored key shows its own
        // weights; a letter of Latin Extended-A beyond the Croatian ones, a
        // Cyrillic letter.
        {u"\u0131NA", false, {}},
        {u"\u0104B", false, {}},
        {u"\u0416", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(GeneralSortOrder::seekPrefix(c.prefix, out), c.seekable) << shown(c.prefix);
        if (c.seekable) {
            EXPECT_EQ(hex(out), hex(c.bytes)) << shown(c.prefix);
        }
    }
    // Only the first 255 characters are keyed.
    std::vector<std::uint8_t> longer, exact;
    ASSERT_TRUE(GeneralSortOrder::seekPrefix(std::u16string(300, u'A'), longer));
    ASSERT_TRUE(GeneralSortOrder::seekPrefix(std::u16string(255, u'a'), exact));
    EXPECT_EQ(longer, exact);
    EXPECT_EQ(exact.size(), 256u);
}

}  // namespace
