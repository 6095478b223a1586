/*
 * Runs the query's life cycle. open() turns the statement's :name markers into engine placeholders
 * and collects the parameter texts, connects through the connector when no connection exists, and
 * runs the statement into a ResultSet snapshot. It then binds each declared field to its column
 * and opens the cursor over the rows. close() drops the snapshot and unbinds the fields but keeps
 * the connection, which deleteCurrent() and undoLastDelete() also use. Engine errors become
 * DatabaseError, and changes reach the views through the reset and remove signals and announce().
 */
#include "pricelist/Query.h"

#include <utility>

#include "jet/Database.h"
#include "jet/Error.h"
#include "jet/ResultSet.h"
#include "jet/Text.h"
#include "pricelist/DatabaseError.h"
#include "pricelist/Field.h"

namespace dorvak {

namespace {

// Names of parameters compare like the rest of the data layer's names.
bool sameName(const QString& a, const QString& b) {
    // Views the string's UTF-16 units in place, without a copy, so the view is valid only while
    // that QString lives.
    auto units = [](const QString& s) { return std::u16string_view(QStringView(s).utf16(), std::size_t(s.size())); };
    return jet::equalsIgnoreAsciiCase(units(a), units(b));
}

// A parameter name after ':' must start with an ASCII letter or '_', and digits may follow: ':p1'
// names p1, while ':1' stays literal text.
bool isNameStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_';
}

bool isNameChar(QChar c) { return isNameStart(c) || (c >= u'0' && c <= u'9'); }

// The kind a column would get as a field of its own, in the names the error
// messages use.
QString columnKindName(const jet::Column& column) {
    switch (column.type) {
        case jet::ColumnType::Text:
            return QStringLiteral("WideString");
        case jet::ColumnType::Memo:
            return QStringLiteral("WideMemo");
        case jet::ColumnType::Long:
            return QStringLiteral("Integer");
        case jet::ColumnType::Integer:
            return QStringLiteral("Smallint");
        case jet::ColumnType::Byte:
            return QStringLiteral("Byte");
        case jet::ColumnType::Boolean:
            return QStringLiteral("Boolean");
        case jet::ColumnType::Single:
        case jet::ColumnType::Double:
            return QStringLiteral("Float");
        case jet::ColumnType::Currency:
            return QStringLiteral("Currency");
        case jet::ColumnType::Numeric:
            // Numeric uses the same split as fits(): precision 9 with scale 0 is Integer,
            // precision 12 with scale 2 is BCD, and precision 19 or scale 5 is FMTBcd.
            if (column.scale == 0 && column.precision < 10) return QStringLiteral("Integer");
            if (column.precision > 18 || column.scale > 4) return QStringLiteral("FMTBcd");
            return QStringLiteral("BCD");
        case jet::ColumnType::DateTime:
            return QStringLiteral("DateTime");
        case jet::ColumnType::Binary:
            return QStringLiteral("VarBytes");
        case jet::ColumnType::Ole:
            return QStringLiteral("Blob");
        case jet::ColumnType::Guid:
            return QStringLiteral("Guid");
        case jet::ColumnType::Complex:
            break;
    }
    return QStringLiteral("Unknown");
}

// Any kind other than WideString and Float matches no column, so bindFields reports a type
// mismatch for it.
bool fits(Field::Kind kind, const jet::Column& column) {
    switch (kind) {
        case Field::Kind::WideString:
            return column.type == jet::ColumnType::Text;
        case Field::Kind::Float:
            switch (column.type) {
                case jet::ColumnType::Single:
                case jet::ColumnType::Double:
                case jet::ColumnType::Currency:
                    return true;
                case jet::ColumnType::Numeric:
                    // A whole-number decimal this short is read as an integer
                    // and so cannot serve as a price.
                    return !(column.scale == 0 && column.precision < 10);
                default:
                    return false;
            }
    }
    return false;
}

// Tells the window when the engine starts and stops working, on every way
// out, so its wait cursor is gone before a failure reaches the error box.
class EngineWork {
public:
    explicit EngineWork(Query& query) : query_(query) { emit query_.engineWorkStarted(); }
    ~EngineWork() { emit query_.engineWorkFinished(); }
    EngineWork(const EngineWork&) = delete;
    EngineWork& operator=(const EngineWork&) = delete;

private:
    Query& query_;
};

}  // namespace

Query::Query(QObject* parent)
    : QObject(parent), connector_([](const std::string& connectionString) {
          return jet::Database::openConnectionString(connectionString);
      }) {}

Query::~Query() = default;

void Query::setConnector(Connector connector) { connector_ = std::move(connector); }

Parameter& Query::addParameter(const Parameter& parameter) {
    // The returned reference points into the vector, so a later addParameter may reallocate the
    // vector and leave that reference dangling.
    parameters_.push_back(parameter);
    return parameters_.back();
}

Parameter* Query::findParameter(const QString& name) {
    // With duplicate names, the first parameter declared wins.
    for (Parameter& p : parameters_)
        if (sameName(p.name(), name)) return &p;
    return nullptr;
}

Parameter& Query::parameterByName(const QString& name) {
    if (Parameter* p = findParameter(name)) return *p;
    throw DatabaseError::forComponent(objectName(),
                                      QStringLiteral("Parameter '%1' not found").arg(name));
}

Field* Query::findField(const QString& fieldName) const {
    for (Field* f : fields_)
        if (sameName(f->fieldName(), fieldName)) return f;
    return nullptr;
}

std::string Query::engineStatement(std::vector<std::u16string>& values) {
    // Joining with a space keeps a word at the end of one line apart from the word that starts the
    // next line.
    const QString text = statement_.join(QLatin1Char(' '));
    QString out;
    out.reserve(text.size());
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes every character is copied as it is, so a ':' in a string literal is never
        // a parameter. The quote ends at the next quote character of the same kind.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u':' && i + 1 < text.size() && text.at(i + 1) == u':') {
            out += c;
            ++i;
        } else if (c == u':' && i + 1 < text.size() && isNameStart(text.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < text.size() && isNameChar(text.at(end))) ++end;
            // Each marker appends its parameter's text in order of appearance, so a name used
            // twice is bound twice. An unknown name throws here.
            const Parameter& p = parameterByName(text.mid(i + 1, end - i - 1));
            values.push_back(p.text().toStdU16String());
            out += u'?';
            // Set to the name's last character, so the loop's increment resumes just past the
            // name.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out.toUtf8().toStdString();
}

void Query::bindFields() {
    for (Field* f : fields_) {
        // A negative index means the result has no column of that name.
        const int column = result_->columnIndex(f->fieldName().toUtf8().toStdString());
        if (column < 0)
            throw DatabaseError::forComponent(
                objectName(), QStringLiteral("Field '%1' not found").arg(f->fieldName()));
        const jet::Column& c = result_->columns().at(static_cast<std::size_t>(column));
        if (!fits(f->kind(), c))
            throw DatabaseError::forComponent(
                objectName(),
                QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                    .arg(f->fieldName(), f->kindName(), columnKindName(c)));
        // A field is bound only after both checks pass. A throw part way leaves the earlier fields
        // bound until open's cleanup resets all of them to -1.
        f->column_ = column;
    }
}

void Query::showNotice(const QString& text) const {
    if (!noticeHandler_) throw DatabaseError(text);
    noticeHandler_(text);
}

void Query::open() {
    if (isActive()) return;
    std::vector<std::u16string> values;
    // Expanded before connecting, so an unknown parameter throws with no connection attempt and no
    // engine-work signals.
    const std::string sql = engineStatement(values);
    // Records whether this attempt creates the connection, so a failure drops only a connection
    // made here and keeps one from an earlier open.
    const bool connectsNow = database_ == nullptr;
    EngineWork work(*this);
    try {
        if (connectsNow) database_ = connector_(connectionString_.toUtf8().toStdString());
        result_ = std::make_unique<jet::ResultSet>(database_->execute(sql, values));
        bindFields();
    } catch (...) {
        for (Field* f : fields_) f->column_ = -1;
        result_.reset();
        if (connectsNow) database_.reset();
        try {
            throw;
        } catch (const jet::Error& e) {
            throw DatabaseError::fromEngine(e);
        }
    }
    // work lives to the end of open(), so on success engineWorkFinished comes only after these
    // signals and announce().
    emit resultAboutToReset();
    cursor_.open(result_->rowCount());
    emit resultReset();
    announce();
}

void Query::close() {
    if (!isActive()) return;
    // All of the teardown happens between the two reset signals.
    emit resultAboutToReset();
    cursor_.close();
    for (Field* f : fields_) f->column_ = -1;
    result_.reset();
    emit resultReset();
}

void Query::announce() {
    // currentRow() is -1 here when the result is empty.
    emit currentChanged(currentRow());
    emit dataSetChanged();
}

void Query::moveBy(int distance) {
    if (cursor_.moveBy(distance)) announce();
}

void Query::first() {
    if (cursor_.first()) announce();
}

void Query::last() {
    if (cursor_.last()) announce();
}

void Query::setRecNo(int recNo) {
    if (cursor_.setRecNo(recNo)) announce();
}

void Query::deleteCurrent() {
    if (!isActive())
        throw DatabaseError::forComponent(
            objectName(), QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (isEmpty())
        throw DatabaseError::forComponent(
            objectName(), QStringLiteral("Cannot perform this operation on an empty dataset"));
    // The row is captured before the engine call. work is scoped to the try, so engineWorkFinished
    // is emitted before any removal signal, and also before an engine error is converted.
    const int row = currentRow();
    try {
        EngineWork work(*this);
        database_->deleteRow(*result_, static_cast<std::size_t>(row));
    } catch (const jet::Error& e) {
        throw DatabaseError::fromEngine(e);
    }
    // The row leaves the snapshot and the cursor only between the two
    // signals, so a view reads the old rows until it has been warned and the
    // new ones once it has been told, never an index that is one off.
    emit rowAboutToBeRemoved(row);
    result_->removeRow(static_cast<std::size_t>(row));
    cursor_.removeCurrent();
    emit rowRemoved(row);
    announce();
}

jet::Database::RestoredRow Query::undoLastDelete() {
    // Uses the same connect rule as open(), since an undo may be asked for before any query has
    // run.
    const bool connectsNow = database_ == nullptr;
    EngineWork work(*this);
    try {
        if (connectsNow) database_ = connector_(connectionString_.toUtf8().toStdString());
        return database_->undoLastDelete();
    } catch (const jet::Error& e) {
        if (connectsNow) database_.reset();
        throw DatabaseError::fromEngine(e);
    } catch (...) {
        if (connectsNow) database_.reset();
        throw;
    }
}

int Query::rowAt(const std::string& table, const jet::RowLocation& location) const {
    // Table names compare exactly, case included. The scan is linear and returns the first row at
    // that location.
    if (!isActive() || result_->tableName() != table) return -1;
    for (std::size_t row = 0; row < result_->rowCount(); ++row)
        if (result_->location(row) == location) return static_cast<int>(row);
    return -1;
}

QString Query::cellText(int row, int column) const {
    // A column outside fields() gives an empty string, while row is passed to the field unchecked.
    if (column < 0 || column >= fields_.size()) return QString();
    return fields_.at(column)->displayTextAt(row);
}

}  // namespace dorvak
