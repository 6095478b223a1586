// The key an index entry holds for a row: each key column's value encoded so
// that comparing entries byte by byte orders them as the index does. With it
// a delete descends straight to a row's entries and a relationship finds the
// rows that refer to a key, where both would otherwise read whole indexes or
// tables.
//
// Only kinds whose keys the stored keys of our fixtures (Access-made files
// among them) confirm are encoded: text in the General sort order, Byte,
// Long, Date/Time and binary. Integer, Currency, Single, Double, Yes/No,
// GUID and Decimal keys appear in no file we hold, so they are declined,
// and the callers fall back to reading the index or the table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/detail/TableDefinition.h"

namespace jet::detail {

class RowDecoder;

class IndexKey {
public:
    // Whether keys are encoded for `column`'s kind (and, for text, its sort
    // order). A text value may still be declined for its characters.
    static bool encodes(const ColumnDefinition& column);

    // Appends the part of a key that `column` contributes in an index column
    // of the given direction, for a value given as RowDecoder::cellImage
    // gives it (null: `image` is nullptr). Returns false, leaving `out`
    // unchanged, when the value cannot be encoded: a value of a kind not
    // encoded here, a text in another sort order or with a character the
    // General order does not know, or an image of the wrong size for its
    // kind. A null encodes in any kind.
    static bool appendColumn(const ColumnDefinition& column, bool ascending,
                             const std::vector<std::uint8_t>* image,
                             std::vector<std::uint8_t>& out);

    // Sets `out` to the whole key of the row `row` has loaded in `index` of
    // `table`. False when a column cannot be encoded (`out` is then
    // unspecified).
    static bool ofRow(const TableDefinition& table, const PhysicalIndex& index, RowDecoder& row,
                      std::vector<std::uint8_t>& out);
};

}  // namespace jet::detail
