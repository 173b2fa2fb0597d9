/*
 * Keeps one line edit and one field of the remembered-login table in step. textEdited only sets
 * typed_ and puts the table into edit state, and editingFinished writes the text through commit().
 * refresh() pulls the stored value back into the edit. typed_ is the state these paths share: it
 * lets a focus change on an untouched edit write nothing.
 */
#include "RememberedLoginFieldLink.h"
#include "Guard.h"
#include "RememberedLoginTable.h"

#include <QLineEdit>

namespace zorel {

RememberedLoginFieldLink::RememberedLoginFieldLink(QLineEdit* edit, RememberedLoginTable& table, QString field,
                                                   QObject* parent)
    : QObject(parent), edit_(edit), table_(table), field_(std::move(field))
{
    connect(edit_, &QLineEdit::textEdited, this, [this] { runHandler([this] { userTyped(); }); });
    connect(edit_, &QLineEdit::editingFinished, this, [this] { runHandler([this] { commit(); }); });
}

void RememberedLoginFieldLink::userTyped()
{
    typed_ = true;
    if (table_.isOpen())
        table_.edit();
}

void RememberedLoginFieldLink::commit()
{
    // Leaving an edit the user never typed in writes nothing, and neither does a closed table.
    if (!typed_ || !table_.isOpen())
        return;
    table_.setValue(field_, edit_->text());
    typed_ = false;
}

void RememberedLoginFieldLink::refresh()
{
    if (!table_.isOpen())
        return;
    edit_->setText(table_.value(field_).value_or(QString()));
    // Clearing typed_ after setText keeps the shown stored value from being written back as if it
    // were typed.
    typed_ = false;
}

} // namespace zorel
