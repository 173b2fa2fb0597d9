#pragma once

#include "DbConnection.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace zorel {

enum class FieldKind { BoundedText, Text, Boolean, Integer, Float, Date, Timestamp };

// A field that a query declares: opening fails when the result lacks it or carries
// another kind (a bounded character column where text is declared, or the reverse).
struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // characters, for BoundedText
    bool required = false;
};

// A query over a DbConnection: SQL text with :pName parameters, bound as real parameters;
// its fetched rows stay readable after the connection closes. Values are QVariant: null is
// an invalid QVariant; dates are QDate, timestamps QDateTime, integers qlonglong.
class DbQuery {
public:
    DbQuery(QString name, DbConnection* connection, const QStringList& sqlLines);

    const QString& name() const { return name_; }
    void setConnection(DbConnection* connection) { connection_ = connection; }
    DbConnection* connection() const { return connection_; }
    void setSql(const QStringList& lines);
    const QString& sql() const { return sql_; }
    void declareFields(std::vector<FieldDef> fields) { declared_ = std::move(fields); }
    // A query run many times on one connection: the server plans it once (DbConnection::execPrepared).
    void setPrepared(bool prepared) { prepared_ = prepared; }
    const std::vector<FieldDef>& declaredFields() const { return declared_; }

    // Sets a parameter by name (without the colon). QString, QDate, QDateTime, integers,
    // bool, QByteArray (bytea), or an invalid QVariant for NULL.
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    // Runs the query unless it is already open.
    void open();
    // Runs it again with the current parameters, replacing the rows.
    void refresh();
    void close();
    bool isActive() const { return active_; }

    int recordCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    void first();
    void next();
    bool eof() const;
    int recNo() const { return current_; }
    void setRecNo(int row);

    const QStringList& fieldNames() const { return columns_; }
    // Checks fields against the columns of the last run, as a declared field is checked when
    // the query runs ("<query>: Field '<name>' not found", "... Type mismatch ...").
    void checkFields(const std::vector<FieldDef>& fields) const;
    bool hasField(const QString& field) const { return columns_.contains(field); }
    // The current row's value; fails with "<query>: Field '<name>' not found".
    QVariant value(const QString& field) const;
    QVariant value(int row, int column) const;
    QString asString(const QString& field) const;
    bool isNull(const QString& field) const { return !value(field).isValid(); }

    // Appending: names the table that a posted row is inserted into; append() starts a row,
    // setValue() fills it, post() inserts exactly the set columns and keeps the row.
    void setUpdateTable(const QString& table) { updateTable_ = table; }
    void append();
    void setValue(const QString& field, const QVariant& value);
    void post();

private:
    void run();
    // where params_ holds the parameter of this name; -1 when none
    qsizetype paramIndex(const QString& name) const;
    // A column's type and modifier, as the server describes it.
    struct ColumnType {
        Oid type;
        int mod;
    };
    void checkTypes(const std::vector<FieldDef>& fields, const std::function<std::optional<ColumnType>(const QString&)>& column) const;
    void checkDeclared(const PGresult* r) const;
    int columnIndex(const QString& field) const;

    QString name_;
    DbConnection* connection_;
    QString sql_;
    QByteArray pgSql_;
    QStringList paramOrder_;
    std::vector<std::pair<QString, QVariant>> params_;
    std::vector<FieldDef> declared_;
    bool prepared_ = false;
    QString updateTable_;

    bool active_ = false;
    QStringList columns_;
    std::vector<ColumnType> columnTypes_;
    std::vector<std::vector<QVariant>> rows_;
    int current_ = 0;
    std::vector<std::pair<QString, QVariant>> pending_;
    bool appending_ = false;
};

// Declared fields from a compact list "name:kind ...": kind is a number n (character
// column of at most n), t (text), b (boolean), i (integer), f (float), d (date), ts (timestamp).
std::vector<FieldDef> parseFieldList(const QString& list);

// Turns ":pName" placeholders into "$n" (string literals, quoted names, comments and "::"
// casts left alone); returns the parameter names in $n order.
QStringList bindPlaceholders(const QString& sql, QByteArray& pgSql);

} // namespace zorel
