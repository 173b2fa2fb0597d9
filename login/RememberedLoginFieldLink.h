#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace zorel {

class RememberedLoginTable;

// Binds an edit to a field of the remembered-login table with tracking off: typing puts the
// table into edit state (inserting a row into an empty table), and the typed text reaches the
// field only when the edit loses the focus, Enter is pressed in it, or commit() is called.
class RememberedLoginFieldLink : public QObject {
    Q_OBJECT
public:
    RememberedLoginFieldLink(QLineEdit* edit, RememberedLoginTable& table, QString field, QObject* parent = nullptr);

    // Writes text typed since the last write into the field; nothing when the table is closed.
    void commit();
    // Shows the field's value of the first row (empty for null or no row) and forgets typing;
    // nothing while the table is closed.
    void refresh();
    // Forgets typing without writing it.
    void discardTyping() { typed_ = false; }
    bool hasTyping() const { return typed_; }

private:
    void userTyped();

    QLineEdit* edit_;
    RememberedLoginTable& table_;
    QString field_;
    bool typed_ = false;
};

} // namespace zorel
