/*
 * Exposes one column of a Query's jet::ResultSet, read at the query's current row or at a given
 * row. Each Field adds itself to its query's field list when built. Every per-row accessor first
 * asks isNullAt, so a missing result, a negative column_ or an out-of-range row reads as null.
 * Float fields are read as numbers and turned into text, while WideString fields are read as text
 * and parsed into numbers.
 */
#include "pricelist/Field.h"

#include "jet/ResultSet.h"
#include "pricelist/Query.h"
#include "pricing/NumberText.h"

namespace dorvak {

// The query is the QObject parent and owns the field, and fields_ lists the fields in construction
// order.
Field::Field(Query* query, const QString& objectName, const QString& fieldName, Kind kind, int size)
    : QObject(query), query_(query), fieldName_(fieldName), kind_(kind), size_(size) {
    setObjectName(objectName);
    if (kind == Kind::Float) alignment_ = Qt::AlignRight | Qt::AlignVCenter;
    query->fields_.append(this);
}

QString Field::kindName() const {
    return kind_ == Kind::WideString ? QStringLiteral("WideString") : QStringLiteral("Float");
}

bool Field::isNull() const { return isNullAt(query_->currentRow()); }
QString Field::asString() const { return asStringAt(query_->currentRow()); }
double Field::asFloat() const { return asFloatAt(query_->currentRow()); }
QString Field::displayText() const { return displayTextAt(query_->currentRow()); }

bool Field::isNullAt(int row) const {
    const jet::ResultSet* result = query_->result();
    if (!result || column_ < 0 || row < 0 || static_cast<std::size_t>(row) >= result->rowCount())
        return true;
    return result->isNull(static_cast<std::size_t>(row), static_cast<std::size_t>(column_));
}

QString Field::asStringAt(int row) const {
    if (isNullAt(row)) return QString();
    if (kind_ == Kind::Float) return QString::fromStdString(FormatGeneral(asFloatAt(row)));
    return QString::fromStdU16String(
        query_->result()->text(static_cast<std::size_t>(row), static_cast<std::size_t>(column_)));
}

double Field::asFloatAt(int row) const {
    if (isNullAt(row)) return 0.0;
    if (kind_ == Kind::WideString) {
        try {
            // Text that ParseDouble rejects reads as 0.0, the same value a null gives.
            return ParseDouble(asStringAt(row).toStdString());
        } catch (const NumberFormatError&) {
            return 0.0;
        }
    }
    return query_->result()->number(static_cast<std::size_t>(row),
                                    static_cast<std::size_t>(column_));
}

QString Field::displayTextAt(int row) const {
    // A display format applies only to Float fields; without one, the text is the same as
    // asStringAt gives.
    if (kind_ == Kind::WideString || displayFormat_.isEmpty()) return asStringAt(row);
    if (isNullAt(row)) return QString();
    return QString::fromStdString(FormatFloat(displayFormat_.toStdString(), asFloatAt(row)));
}

}  // namespace dorvak
