// A result's rows as the engine keeps them: every value must read back as
// it went in, whether it was kept in its record or in a pool, shared with
// other rows or not, and wherever the final order puts its row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jet/Text.h"
#include "jet/detail/StoredRows.h"
#include "jet/detail/TableDefinition.h"

namespace {

using jet::detail::StoredRows;

// Text as a row stores it: compressed (FF FE, one byte per character) when
// every character allows, else UTF-16LE.
std::vector<std::uint8_t> stored(const std::u16string& text) {
    bool narrow = true;
    for (char16_t c : text) narrow = narrow && c > 0 && c <= 0xFF;
    std::vector<std::uint8_t> out;
    if (narrow) {
        out = {0xFF, 0xFE};
        for (char16_t c : text) out.push_back(std::uint8_t(c));
    } else {
        for (char16_t c : text) {
            out.push_back(std::uint8_t(c));
            out.push_back(std::uint8_t(c >> 8));
        }
    }
    return out;
}

struct Row {
    std::uint32_t page;
    std::uint16_t slot;
    bool hasId;
    std::int32_t id;
    std::u16string code;  // a short text column
    std::u16string name;  // a long text column
    bool flag;
    std::u16string note;  // a long text column of unique values
};

TEST(StoredRows, EveryValueReadsBackWhereverItWasKept) {
    // Codes of every length up to past the declared size and beyond one
    // byte per character; names that repeat (and are kept once), then turn
    // unique (and are no longer looked up); nulls; row counts across the
    // batches in which repeated texts are looked up.
    std::mt19937 random(20261212);
    std::vector<Row> rows;
    for (std::uint32_t i = 0; i < 12000; ++i) {
        Row r{1000 + i / 40, std::uint16_t(i % 40), i % 7 != 3, std::int32_t(i * 2654435761u), {}, {}, i % 3 == 0, {}};
        std::size_t length = random() % 34;
        for (std::size_t k = 0; k < length; ++k) r.code.push_back(char16_t(u'A' + random() % 26));
        if (i % 11 == 0) r.code += u"\u010C\u017E";
        if (i % 13 == 0) r.code.clear();
        r.name = i < 6000 ? u"Naziv " + std::u16string(1, char16_t(u'a' + random() % 20)) + (i % 2 ? u" \u0107" : u"")
                          : u"Jedinstveni naziv " + std::u16string(1, char16_t(u'0' + i % 10)) +
                                jet::utf8ToUtf16(std::to_string(i));
        r.note = u"Napomena " + jet::utf8ToUtf16(std::to_string(i * 7919)) + (i % 5 ? u"" : u" \u0161");
        rows.push_back(r);
    }
    // Every column kind in one table: a long, a short text (30 declared,
    // like SIFRA), two long texts, a boolean.
    StoredRows store({{jet::ColumnType::Long, 4, 0},
                      {jet::ColumnType::Text, 0, 30},
                      {jet::ColumnType::Text, 0, 202},
                      {jet::ColumnType::Boolean, 0, 0},
                      {jet::ColumnType::Memo, 0, 0}});
    for (const Row& r : rows) {
        store.addRow({r.page, r.slot});
        if (r.hasId) {
            std::uint8_t bytes[4];
            std::memcpy(bytes, &r.id, 4);
            store.setFixed(0, bytes);
        }
        if (!r.code.empty()) store.setStoredText(1, stored(r.code));
        store.setStoredText(2, stored(r.name));
        store.setBoolean(3, r.flag);
        store.setStoredText(4, stored(r.note));
    }
    // Reversed, with every third row moved to the front.
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = rows.size(); i-- > 0;)
        if (i % 3 == 0) order.push_back(i);
    for (std::uint32_t i = rows.size(); i-- > 0;)
        if (i % 3 != 0) order.push_back(i);
    store.finish(order);
    ASSERT_EQ(store.size(), rows.size());

    std::u16string text;
    std::vector<std::uint8_t> image;
    for (std::uint32_t at = 0; at < order.size(); ++at) {
        const Row& r = rows[order[at]];
        SCOPED_TRACE("row " + std::to_string(order[at]));
        EXPECT_EQ(store.location(at), (jet::RowLocation{r.page, r.slot}));
        ASSERT_EQ(store.isNull(at, 0), !r.hasId);
        if (r.hasId) {
            std::int32_t id;
            std::memcpy(&id, store.fixed(at, 0), 4);
            EXPECT_EQ(id, r.id);
        }
        ASSERT_EQ(store.isNull(at, 1), r.code.empty());
        store.text(at, 1, text);
        EXPECT_EQ(text, r.code);
        store.text(at, 2, text);
        EXPECT_EQ(text, r.name);
        std::string utf8;
        store.appendUtf8(at, 2, utf8);
        EXPECT_EQ(utf8, jet::utf16ToUtf8(r.name));
        ASSERT_TRUE(store.image(at, 2, image));
        EXPECT_EQ(image.size(), r.name.size() * 2);
        EXPECT_EQ(store.boolean(at, 3), r.flag);
        EXPECT_FALSE(store.isNull(at, 3));
        store.text(at, 4, text);
        EXPECT_EQ(text, r.note);
    }
}

// Texts leave the engine as UTF-8 through one encoder, whole or from a
// result's rows a piece at a time: a surrogate pair must come out as one
// character wherever the pieces end, and a lone surrogate as U+FFFD.
TEST(StoredRows, TextsReadAsUtf8AsTheirCharactersAreWhereverThePiecesEnd) {
    const std::u16string pair = u"\U0001F697";  // a car: D83D DE97
    const std::string pairUtf8 = "\xF0\x9F\x9A\x97";
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    std::vector<Case> cases{
        {u"\u010Cep 12 \u0160", "\xC4\x8C" "ep 12 " "\xC5\xA0"},
        {u"\u20AC" + pair, "\xE2\x82\xAC" + pairUtf8},
        {u"x\xD83D" u"y\xDE97", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
        {u"z\xD83D", "z\xEF\xBF\xBD"},
    };
    // A pair, and a lone high surrogate, across every piece end near 128
    // and 256 characters.
    for (std::size_t before = 125; before <= 258; before += before == 130 ? 122 : 1) {
        std::u16string ascii(before, u'a');
        cases.push_back({u"\u0107" + ascii + pair + u"b", "\xC4\x87" + std::string(before, 'a') + pairUtf8 + "b"});
        cases.push_back({u"\u0107" + ascii + u"\xD83D" u"b", "\xC4\x87" + std::string(before, 'a') + "\xEF\xBF\xBD" "b"});
    }
    StoredRows store({{jet::ColumnType::Memo, 0, 0}});
    for (const Case& c : cases) {
        store.addRow({1, 0});
        store.setStoredText(0, stored(c.text));
    }
    std::vector<std::uint32_t> order(cases.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    store.finish(order);
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(jet::utf16ToUtf8(cases[i].text), cases[i].utf8);
        std::string fromRow = "<";
        store.appendUtf8(i, 0, fromRow);
        EXPECT_EQ(fromRow, "<" + cases[i].utf8);
    }
}

}  // namespace
