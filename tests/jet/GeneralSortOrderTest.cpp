// The key encoding of the General sort order against the keys stored in
// every fixture: files made by Access itself and our price lists. Every text
// of every text index is encoded and compared byte for byte with its entry,
// so a wrong weight anywhere shows as a named text and two key dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Format.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/IndexPage.h"

namespace {

using jet::detail::GeneralSortOrder;
namespace f = jet::detail::format;

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string shown(const std::u16string& s) {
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

struct Tally {
    std::size_t keys = 0;        // entries whose key was recomputed and compared
    std::size_t declined = 0;    // texts with a character the encoding does not know
    std::set<jet::ColumnType> skippedTypes;  // key columns of types this test does not encode
    std::set<char16_t> unknown;  // the characters behind the declined texts
    std::vector<std::string> mismatches;
};

// Every leaf of the tree under `page`, left to right, reached through node
// entries and tails rather than the sibling links.
void leaves(jet::detail::DatabaseImpl& db, std::uint32_t page, std::vector<std::uint32_t>& out, int depth = 0) {
    ASSERT_LT(depth, 16) << "index tree too deep at page " << page;
    auto p = db.pager().page(page, "index page");
    auto r = db.pager().reader(p, page);
    jet::detail::IndexPage ip(r);
    if (ip.leaf()) {
        out.push_back(page);
        return;
    }
    for (const auto& e : ip.entries()) leaves(db, e.child, out, depth + 1);
    if (ip.tailPage()) leaves(db, ip.tailPage(), out, depth + 1);
}

// Recomputes the key of every entry of every index of `file` whose columns
// are text in the General order or long integers.
void checkFile(const std::string& file, Tally& tally) {
    std::unique_ptr<jet::Database> opened;
    try {
        opened = jet::Database::open(file);
    } catch (const jet::Error& e) {
        if (e.category() == jet::ErrorCategory::NotSupported) return;  // Access 97 and ACE files
        throw;
    }
    auto& db = dynamic_cast<jet::detail::DatabaseImpl&>(*opened);
    db.pager().refresh();
    for (const auto& entry : db.catalog()) {
        if (entry.type != f::kObjectTypeTable) continue;
        auto table = jet::detail::TableDefinition::read(db.pager(), entry.page, entry.name);
        for (const auto& index : table.physicalIndexes) {
            std::vector<std::size_t> columns;
            bool encodable = !index.columns.empty();
            jet::ColumnType other = jet::ColumnType::Long;
            bool hasText = false;
            for (const auto& ic : index.columns) {
                int at = -1;
                for (std::size_t i = 0; i < table.columns.size(); ++i)
                    if (table.columns[i].number == ic.columnNumber) at = int(i);
                if (at < 0 || !ic.ascending) {
                    encodable = false;
                    break;
                }
                const auto& c = table.columns[std::size_t(at)];
                bool text = c.column.type == jet::ColumnType::Text || c.column.type == jet::ColumnType::Memo;
                if (text && !GeneralSortOrder::isGeneral(c.sortOrder, c.sortVersion)) encodable = false;
                if (!text && c.column.type != jet::ColumnType::Long) {
                    encodable = false;
                    other = c.column.type;
                }
                hasText = hasText || text;
                columns.push_back(std::size_t(at));
            }
            if (!hasText) continue;
            if (!encodable) {
                tally.skippedTypes.insert(other);
                continue;
            }
            std::vector<std::uint32_t> leafPages;
            leaves(db, index.rootPage, leafPages);
            jet::detail::RowDecoder row(db.pager(), table);
            for (std::uint32_t leaf : leafPages) {
                auto p = db.pager().page(leaf, "index leaf");
                auto r = db.pager().reader(p, leaf);
                for (const auto& e : jet::detail::IndexPage(r).entries()) {
                    jet::detail::PagePtr holder;
                    auto bytes = db.rowAt({e.page, e.row}, holder);
                    ASSERT_TRUE(bytes) << file << ": an entry of " << table.name << " points at a deleted row";
                    row.load(*bytes, e.page, e.row);
                    std::vector<std::uint8_t> key;
                    std::u16string texts;
                    bool declined = false;
                    for (std::size_t c : columns) {
                        if (row.isNull(c)) {
                            key.push_back(f::kKeyAscendingNull);
                            continue;
                        }
                        std::u16string text;
                        if (row.text(c, text)) {
                            texts += u"[" + text + u"]";
                            if (!GeneralSortOrder::appendKey(text, key)) {
                                declined = true;
                                for (char16_t ch : text)
                                    if (!GeneralSortOrder::knows(ch)) tally.unknown.insert(ch);
                            }
                            continue;
                        }
                        std::vector<std::uint8_t> cell;
                        row.cellImage(c, cell);
                        std::uint32_t v = 0;
                        std::memcpy(&v, cell.data(), 4);
                        v ^= 0x80000000u;  // signed order as unsigned bytes
                        key.push_back(f::kKeyAscendingValue);
                        for (int shift = 24; shift >= 0; shift -= 8) key.push_back(std::uint8_t(v >> shift));
                    }
                    if (declined) {
                        ++tally.declined;
                        continue;
                    }
                    ++tally.keys;
                    if (key != e.key)
                        tally.mismatches.push_back(file + " " + table.name + " " + shown(texts) + ": stored " +
                                                   hex(e.key) + ", encoded " + hex(key));
                }
            }
        }
    }
}

TEST(GeneralSortOrder, EncodesEveryStoredTextKeyOfEveryFixture) {
    Tally tally;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(jettest::fixture("")))
        if (e.path().extension() == ".mdb") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) checkFile(file, tally);
    jettest::TempDir dir;
    checkFile(dir.copy("big/Dorvak-100k.mdb.gz"), tally);

    for (const auto& m : tally.mismatches) ADD_FAILURE() << m;
    // The fixtures' keys: every user and system text index of every file,
    // 100,000 codes and names among them.
    EXPECT_GT(tally.keys, 200000u);
    // Only the Greek, Cyrillic and Japanese values Access wrote lie beyond
    // what the encoding knows, and they are declined, not guessed.
    EXPECT_EQ(tally.declined, 3u);
    for (char16_t c : tally.unknown) EXPECT_GE(c, 0x370) << "U+" << std::hex << unsigned(c);
    // Access's own XML table keys a GUID before the text; nothing else is left out.
    EXPECT_EQ(tally.skippedTypes, std::set<jet::ColumnType>{jet::ColumnType::Guid});
    std::cout << tally.keys << " keys compared, " << tally.declined << " texts declined\n";
}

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
