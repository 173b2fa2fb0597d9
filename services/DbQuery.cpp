/*
 * Runs SQL written with ":name" placeholders through a DbConnection and keeps the whole result in
 * memory as rows of QVariant values, with a row cursor. setSql rewrites the placeholders into "$n"
 * form once. run then collects the parameter values by name in that order, converts each one to a
 * PgParam, and executes the statement, prepared or not. It checks the declared fields against the
 * result's column types before it replaces the held rows. append, setValue and post build an
 * insert into updateTable_ from the pending values and add the new row locally. Field kinds from
 * parsed field lists are matched against PostgreSQL type OIDs and their type modifiers.
 */
#include "DbQuery.h"
#include "Error.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace zorel {
namespace {

// PostgreSQL type OIDs the layer reads.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
              kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;

// A placeholder name must start with a letter or underscore, so ":1" stays literal text.
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}
bool isIdentPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Gives the "expecting" half of a type-mismatch message; a BoundedText field shows its declared
// size.
QString describe(FieldKind kind, int size)
{
    switch (kind) {
    case FieldKind::BoundedText: return QStringLiteral("character varying(%1)").arg(size);
    case FieldKind::Text: return QStringLiteral("text");
    case FieldKind::Boolean: return QStringLiteral("boolean");
    case FieldKind::Integer: return QStringLiteral("integer");
    case FieldKind::Float: return QStringLiteral("float");
    case FieldKind::Date: return QStringLiteral("date");
    case FieldKind::Timestamp: return QStringLiteral("timestamp");
    }
    return {};
}

QString describe(Oid type, int mod)
{
    switch (type) {
    // PostgreSQL stores a varchar's length plus 4 as the modifier, so mod 14 gives "character
    // varying(10)", and an unbounded column (mod -1) gives the plain name.
    case kVarchar: return mod >= 4 ? QStringLiteral("character varying(%1)").arg(mod - 4) : QStringLiteral("character varying");
    case kBpchar: return QStringLiteral("character(%1)").arg(mod - 4);
    case kText: return QStringLiteral("text");
    case kBool: return QStringLiteral("boolean");
    case kInt2: case kInt4: case kInt8: return QStringLiteral("integer");
    case kFloat4: case kFloat8: case kNumeric: return QStringLiteral("numeric");
    case kDate: return QStringLiteral("date");
    case kTimestamp: case kTimestampTz: return QStringLiteral("timestamp");
    default: return QStringLiteral("type %1").arg(type);
    }
}

// Any bounded varchar or char counts as BoundedText, whatever its length: the declared size is
// never compared. A varchar without a bound counts as Text.
bool matches(FieldKind kind, Oid type, int mod)
{
    switch (kind) {
    case FieldKind::BoundedText: return (type == kVarchar || type == kBpchar) && mod >= 4;
    case FieldKind::Text: return type == kText || (type == kVarchar && mod < 4);
    case FieldKind::Boolean: return type == kBool;
    case FieldKind::Integer: return type == kInt2 || type == kInt4 || type == kInt8;
    case FieldKind::Float: return type == kFloat4 || type == kFloat8 || type == kNumeric;
    case FieldKind::Date: return type == kDate;
    case FieldKind::Timestamp: return type == kTimestamp || type == kTimestampTz;
    }
    return false;
}

// Parses libpq's text form by the column's type OID. For a bool, "t" gives true and any other text
// gives false; unknown OIDs stay strings.
QVariant fromPg(const char* text, Oid type)
{
    const QString s = QString::fromUtf8(text);
    switch (type) {
    case kBool: return QVariant(s == u"t");
    case kInt2: case kInt4: case kInt8: return QVariant(s.toLongLong());
    case kFloat4: case kFloat8: case kNumeric: return QVariant(s.toDouble());
    case kDate: return QVariant(QDate::fromString(s, Qt::ISODate));
    case kTimestamp:
    // PostgreSQL separates date and time with a space; replacing it with 'T' lets the ISO parser
    // read the value.
    case kTimestampTz: return QVariant(QDateTime::fromString(QString(s).replace(u' ', u'T'), Qt::ISODateWithMs));
    default: return QVariant(s);
    }
}

// PostgreSQL text cannot hold U+0000, and libpq would cut the value there without a word.
void refuseNul(const QVariant& v, const QString& query, const QString& name)
{
    // Only string values are checked; a QByteArray goes out as binary bytea, which may hold NUL
    // bytes.
    if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(u'\0')))
        throw DbError(QStringLiteral("%1: the value of %2 holds the character U+0000, which a database text cannot hold")
                          .arg(query, name));
}

PgParam toPg(const QVariant& v)
{
    // An invalid or null variant gives the default PgParam: type 0 and no value, which is SQL
    // NULL.
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDate: return {kDate, v.toDate().toString(Qt::ISODate).toUtf8()};
    case QMetaType::QDateTime: return {kTimestamp, v.toDateTime().toString(Qt::ISODateWithMs).toUtf8()};
    case QMetaType::Bool: return {kBool, QByteArray(v.toBool() ? "t" : "f")};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    // Every integer width is sent as int8, in decimal text.
    case QMetaType::ULongLong: return {kInt8, v.toString().toUtf8()};
    case QMetaType::Double: return {kFloat8, v.toString().toUtf8()};
    // bytea as its bytes, in binary form: a text parameter cannot carry a NUL byte
    case QMetaType::QByteArray: return {kBytea, v.toByteArray(), true};
    // Any other type goes as text, in its toString form.
    default: return {kText, v.toString().toUtf8()};
    }
}

} // namespace

// Parses space-separated "name:kind" items. For example, "code:10 note:t active:b" gives
// BoundedText of size 10, Text and Boolean. Anything after a second colon is ignored, and repeated
// spaces produce no empty items.
std::vector<FieldDef> parseFieldList(const QString& list)
{
    std::vector<FieldDef> fields;
    // views into the list: the connection module declares a few hundred fields at start-up
    for (const QStringView item : QStringView(list).tokenize(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = item.indexOf(u':');
        const QStringView name = item.left(colon);
        const QStringView rest = colon < 0 ? QStringView() : item.mid(colon + 1);
        const QStringView kind = rest.left(rest.indexOf(u':'));
        FieldDef f{name.toString()};
        bool isNumber = false;
        // A numeric kind is the bound of a BoundedText field.
        const int size = kind.toInt(&isNumber);
        if (isNumber) {
            f.kind = FieldKind::BoundedText;
            f.size = size;
        } else if (kind == u"t") {
            f.kind = FieldKind::Text;
        } else if (kind == u"b") {
            f.kind = FieldKind::Boolean;
        } else if (kind == u"i") {
            f.kind = FieldKind::Integer;
        } else if (kind == u"f") {
            f.kind = FieldKind::Float;
        } else if (kind == u"d") {
            f.kind = FieldKind::Date;
        } else if (kind == u"ts") {
            f.kind = FieldKind::Timestamp;
        } else {
            // An unknown kind throws a plain Error, not a DbError.
            throw Error(QStringLiteral("Unknown field kind in '%1'").arg(item));
        }
        fields.push_back(f);
    }
    return fields;
}

// Walks the text once. It copies quoted text, comments and "::" casts unchanged, and replaces each
// ":name" with "$n", where n is the 1-based position of the name's first appearance, compared
// without regard to case. For example, "a = :Id or b = :id and c = :x" becomes "a = $1 or b = $1
// and c = $2" with names Id and x.
QStringList bindPlaceholders(const QString& sql, QByteArray& pgSql)
{
    QStringList names;
    QString out;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        // A quoted run is copied up to the matching quote, so "':x'" is no placeholder. A doubled
        // quote closes and reopens the run, which gives the same copy.
        if (c == u'\'' || c == u'"') {
            const qsizetype start = i++;
            while (i < n && sql[i] != c)
                ++i;
            // When the closing quote is missing, min stops i at the end of the text.
            i = std::min(i + 1, n);
            out += sql.mid(start, i - start);
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype start = i;
            // A line comment is copied up to its newline, and the newline itself is then copied by
            // the last branch.
            while (i < n && sql[i] != u'\n')
                ++i;
            out += sql.mid(start, i - start);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += sql.mid(i, stop - i);
            i = stop;
        } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isIdentStart(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < n && isIdentPart(sql[end]))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            qsizetype index = -1;
            // The names list never holds two names equal without regard to case, so at most one k
            // matches.
            for (qsizetype k = 0; k < names.size(); ++k)
                if (names[k].compare(name, Qt::CaseInsensitive) == 0)
                    index = k;
            if (index < 0) {
                names.push_back(name);
                index = names.size() - 1;
            }
            // For example, the third distinct name becomes "$3".
            out += u'$' + QString::number(index + 1);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    pgSql = out.toUtf8();
    return names;
}

DbQuery::DbQuery(QString name, DbConnection* connection, const QStringList& sqlLines)
    : name_(std::move(name)), connection_(connection)
{
    setSql(sqlLines);
}

void DbQuery::setSql(const QStringList& lines)
{
    // Lines are joined with newlines, so a "--" comment ends where its line ends.
    sql_ = lines.join(u'\n');
    paramOrder_ = bindPlaceholders(sql_, pgSql_);
}

// An exact match is preferred: with both "Id" and "ID" set, param("ID") finds the second.
qsizetype DbQuery::paramIndex(const QString& name) const
{
    // names are matched without regard to case; most callers spell them alike
    const qsizetype n = qsizetype(params_.size());
    for (qsizetype i = 0; i < n; ++i)
        if (params_[size_t(i)].first == name)
            return i;
    for (qsizetype i = 0; i < n; ++i)
        if (params_[size_t(i)].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DbQuery::setParam(const QString& name, const QVariant& value)
{
    const qsizetype i = paramIndex(name);
    if (i >= 0)
        params_[size_t(i)].second = value;
    else
        params_.emplace_back(name, value);
}

QVariant DbQuery::param(const QString& name) const
{
    const qsizetype i = paramIndex(name);
    return i >= 0 ? params_[size_t(i)].second : QVariant();
}

void DbQuery::open()
{
    // open runs only when no result is held; refresh always runs again.
    if (!active_)
        run();
}

void DbQuery::refresh()
{
    run();
}

void DbQuery::close()
{
    active_ = false;
    appending_ = false;
    pending_.clear();
    rows_.clear();
    columns_.clear();
    columnTypes_.clear();
    current_ = 0;
}

void DbQuery::run()
{
    std::vector<PgParam> values;
    values.reserve(size_t(paramOrder_.size()));
    // A placeholder with no value set is sent as SQL NULL.
    static const QVariant null;
    for (const QString& name : paramOrder_) {
        const qsizetype i = paramIndex(name);
        const QVariant& value = i >= 0 ? params_[size_t(i)].second : null;
        refuseNul(value, name_, name);
        values.push_back(toPg(value));
    }
    // The statement runs and the declared fields are checked before anything held is touched, so a
    // throw leaves the previous rows, columns and cursor as they were.
    PgResultPtr result = prepared_ ? connection_->execPrepared(pgSql_, values) : connection_->exec(pgSql_, values);
    checkDeclared(result.get());

    const int nCols = PQnfields(result.get());
    const int nRows = PQntuples(result.get());
    QStringList columns;
    std::vector<Oid> colTypes;
    std::vector<ColumnType> described;
    for (int c = 0; c < nCols; ++c) {
        columns.push_back(QString::fromUtf8(PQfname(result.get(), c)));
        colTypes.push_back(PQftype(result.get(), c));
        // The type and modifier of each column are kept so that checkFields can run later without
        // the PGresult.
        described.push_back({PQftype(result.get(), c), PQfmod(result.get(), c)});
    }
    std::vector<std::vector<QVariant>> rows(nRows);
    for (int r = 0; r < nRows; ++r) {
        rows[r].reserve(nCols);
        for (int c = 0; c < nCols; ++c)
            rows[r].push_back(PQgetisnull(result.get(), r, c) ? QVariant()
                                                             : fromPg(PQgetvalue(result.get(), r, c), colTypes[c]));
    }
    // close resets the cursor to 0 and drops any pending append before the new result is stored.
    close();
    columns_ = std::move(columns);
    columnTypes_ = std::move(described);
    rows_ = std::move(rows);
    active_ = true;
}

void DbQuery::checkDeclared(const PGresult* r) const
{
    checkTypes(declared_, [r](const QString& name) -> std::optional<ColumnType> {
        // PQfnumber folds an unquoted name to lower case; wrapping it in double quotes makes the
        // match case-exact.
        const int index = PQfnumber(r, ('"' + name + '"').toUtf8().constData());
        if (index < 0)
            return std::nullopt;
        return ColumnType{PQftype(r, index), PQfmod(r, index)};
    });
}

void DbQuery::checkFields(const std::vector<FieldDef>& fields) const
{
    checkTypes(fields, [this](const QString& name) -> std::optional<ColumnType> {
        const qsizetype index = columns_.indexOf(name);
        if (index < 0)
            return std::nullopt;
        return columnTypes_[size_t(index)];
    });
}

void DbQuery::checkTypes(const std::vector<FieldDef>& fields,
                         const std::function<std::optional<ColumnType>(const QString&)>& column) const
{
    // The first field that is missing or has the wrong type throws. For example: "Q: Type mismatch
    // for field 'code', expecting: character varying(10) actual: text".
    for (const FieldDef& f : fields) {
        const std::optional<ColumnType> c = column(f.name);
        if (!c)
            throw DbError(QStringLiteral("%1: Field '%2' not found").arg(name_, f.name));
        if (!matches(f.kind, c->type, c->mod))
            throw DbError(QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 actual: %4")
                              .arg(name_, f.name, describe(f.kind, f.size), describe(c->type, c->mod)));
    }
}

void DbQuery::first()
{
    current_ = 0;
}

void DbQuery::next()
{
    // The cursor stops at recordCount, so eof stays true after the last row.
    if (current_ < recordCount())
        ++current_;
}

bool DbQuery::eof() const
{
    return current_ >= recordCount();
}

void DbQuery::setRecNo(int row)
{
    // The row is not range-checked here; value(field) then returns an empty QVariant for a row out
    // of range.
    current_ = row;
}

int DbQuery::columnIndex(const QString& field) const
{
    const qsizetype i = columns_.indexOf(field);
    if (i < 0)
        throw DbError(QStringLiteral("%1: Field '%2' not found").arg(name_, field));
    return int(i);
}

QVariant DbQuery::value(const QString& field) const
{
    if (!active_)
        throw DbError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
    const int c = columnIndex(field);
    // The column is checked first, so a wrong name still throws at eof, while a row out of range
    // gives an invalid QVariant.
    if (current_ < 0 || current_ >= recordCount())
        return {};
    return rows_[current_][c];
}

QVariant DbQuery::value(int row, int column) const
{
    // No active check or cursor: vector::at throws std::out_of_range for a bad row or column.
    return rows_.at(row).at(column);
}

QString DbQuery::asString(const QString& field) const
{
    const QVariant v = value(field);
    // A NULL value, or no current row, gives a null QString.
    return v.isValid() ? v.toString() : QString();
}

void DbQuery::append()
{
    if (!active_)
        throw DbError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
    // A new append discards values pending from an earlier one.
    pending_.clear();
    appending_ = true;
}

void DbQuery::setValue(const QString& field, const QVariant& value)
{
    if (!appending_)
        throw DbError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name_));
    // The field must be a column of the held result; columnIndex throws otherwise.
    columnIndex(field);
    pending_.emplace_back(field, value);
}

void DbQuery::post()
{
    // Outside append mode post does nothing.
    if (!appending_)
        return;
    if (updateTable_.isEmpty())
        throw DbError(QStringLiteral("%1: no table to insert into").arg(name_));

    QStringList names;
    QStringList placeholders;
    std::vector<PgParam> values;
    // Doubles embedded quotes, so my"col becomes "my""col".
    auto quoted = [](const QString& ident) { return u'"' + QString(ident).replace(u'"', QStringLiteral("\"\"")) + u'"'; };
    for (const auto& [field, value] : pending_) {
        names.push_back(quoted(field));
        placeholders.push_back(u'$' + QString::number(placeholders.size() + 1));
        refuseNul(value, name_, field);
        values.push_back(toPg(value));
    }
    // With pending fields a and b and table t, this gives: insert into "t" ("a","b") values
    // ($1,$2).
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(quoted(updateTable_), names.join(u','), placeholders.join(u','));
    // The insert runs unprepared and its result is dropped.
    connection_->exec(sql.toUtf8(), values);

    // The local row holds only the values set; every other column stays an invalid QVariant, even
    // where the server filled in a default.
    std::vector<QVariant> row(columns_.size());
    for (const auto& [field, value] : pending_)
        row[columnIndex(field)] = value;
    rows_.push_back(std::move(row));
    // The cursor moves to the new last row.
    current_ = recordCount() - 1;
    pending_.clear();
    appending_ = false;
}

} // namespace zorel
