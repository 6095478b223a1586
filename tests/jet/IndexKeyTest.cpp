// Index keys against the keys stored in every fixture: files made by Access
// itself and our price lists. The key of every entry of every index is
// computed from the row the entry points at and compared byte for byte, so a
// wrong weight or a wrong bit anywhere shows as a named value and two key
// dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Printable.h"
#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/Format.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/IndexKey.h"
#include "jet/detail/IndexPage.h"

namespace {

using jet::ColumnType;
using jet::detail::ColumnDefinition;
using jet::detail::GeneralSortOrder;
using jet::detail::IndexKey;
namespace f = jet::detail::format;

using jettest::hex;
using jettest::shown;

struct Tally {
    std::size_t keys = 0;  // entries whose key was recomputed and compared
    std::map<std::pair<ColumnType, bool>, std::size_t>
        byKind;                         // keys compared per (kind, ascending)
    std::size_t declined = 0;           // texts with a character the encoding does not know
    std::set<ColumnType> skippedTypes;  // key columns of kinds no key is encoded for
    std::set<char16_t> unknown;         // the characters behind the declined texts
    std::vector<std::string> mismatches;
};

// Every leaf of the tree under `page`, left to right, reached through node
// entries and tails rather than the sibling links.
void leaves(jet::detail::DatabaseImpl& db, std::uint32_t page, std::vector<std::uint32_t>& out,
            int depth = 0) {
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

// Recomputes the key of every entry of every index of `file`.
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
            std::vector<const ColumnDefinition*> columns;
            bool encodable = !index.columns.empty();
            for (const auto& ic : index.columns) {
                auto at = std::find_if(
                    table.columns.begin(), table.columns.end(),
                    [&](const ColumnDefinition& c) { return c.number == ic.columnNumber; });
                ASSERT_NE(at, table.columns.end());
                columns.push_back(&*at);
                if (!IndexKey::encodes(*at)) {
                    encodable = false;
                    tally.skippedTypes.insert(at->column.type);
                }
            }
            if (!encodable) continue;
            std::vector<std::uint32_t> leafPages;
            leaves(db, index.rootPage, leafPages);
            jet::detail::RowDecoder row(db.pager(), table);
            for (std::uint32_t leaf : leafPages) {
                auto p = db.pager().page(leaf, "index leaf");
                auto r = db.pager().reader(p, leaf);
                for (const auto& e : jet::detail::IndexPage(r).entries()) {
                    jet::detail::PagePtr holder;
                    auto bytes = db.rowAt({e.page, e.row}, holder);
                    ASSERT_TRUE(bytes)
                        << file << ": an entry of " << table.name << " points at a deleted row";
                    row.load(*bytes, e.page, e.row);
                    std::vector<std::uint8_t> key;
                    std::u16string texts;
                    for (std::size_t k = 0; k < columns.size(); ++k) {
                        std::u16string text;
                        auto position = std::size_t(columns[k] - table.columns.data());
                        if (row.text(position, text)) texts += u"[" + text + u"]";
                    }
                    if (!IndexKey::ofRow(table, index, row, key)) {
                        ++tally.declined;
                        for (char16_t ch : texts)
                            if (!GeneralSortOrder::knows(ch) && ch != u'[' && ch != u']')
                                tally.unknown.insert(ch);
                        continue;
                    }
                    ++tally.keys;
                    for (std::size_t k = 0; k < columns.size(); ++k)
                        ++tally.byKind[{columns[k]->column.type, index.columns[k].ascending}];
                    if (key != e.key)
                        tally.mismatches.push_back(file + " " + table.name + " " + shown(texts) +
                                                   ": stored " + hex(e.key) + ", encoded " +
                                                   hex(key));
                }
            }
        }
    }
}

TEST(IndexKey, EncodesEveryStoredKeyOfEveryFixture) {
    Tally tally;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(jettest::fixture("")))
        if (e.path().extension() == ".mdb") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) checkFile(file, tally);
    jettest::TempDir dir;
    checkFile(dir.copy("big/Dorvak-100k.mdb.gz"), tally);

    for (const auto& m : tally.mismatches) ADD_FAILURE() << m;
    // The fixtures' keys: every user and system index of every file,
    // 100,000 codes and names among them.
    EXPECT_GT(tally.keys, 200000u);
    // Only the Greek, Cyrillic and Japanese values Access wrote lie beyond
    // what the text encoding knows, and they are declined, not guessed.
    EXPECT_EQ(tally.declined, 3u);
    for (char16_t c : tally.unknown) EXPECT_GE(c, 0x370) << "U+" << std::hex << unsigned(c);
    // Each encoded kind is confirmed by stored keys. Access's own XML table
    // keys a GUID before a text, but holds no rows anywhere: GUIDs are not
    // encoded, and nothing else is left out.
    EXPECT_EQ(tally.skippedTypes, std::set<ColumnType>{ColumnType::Guid});
    for (auto kind : {ColumnType::Text, ColumnType::Byte, ColumnType::Long, ColumnType::DateTime,
                      ColumnType::Binary})
        EXPECT_GT((tally.byKind[{kind, true}]), 0u) << "no stored key of kind " << int(kind);
    EXPECT_GT((tally.byKind[{ColumnType::Long, false}]), 0u) << "no stored descending key";
    for (const auto& [kind, count] : tally.byKind)
        std::cout << "kind " << int(kind.first) << (kind.second ? " ascending: " : " descending: ")
                  << count << "\n";
    std::cout << tally.keys << " keys compared, " << tally.declined << " texts declined\n";
}

}  // namespace
