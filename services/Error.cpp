/*
 * Builds errors and their chains of inner errors, and picks the innermost message shown to the
 * user.
 */
#include "Error.h"

namespace zorel {

Error::Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

Error::Error(QString message, const Error& inner)
    : message_(std::move(message)), utf8_(message_.toUtf8()), inner_(std::make_shared<Error>(inner))
{
}

QString Error::innermostMessage() const
{
    QString found = message_;
    for (const Error* e = inner_.get(); e; e = e->inner_.get()) {
        if (!e->message_.isEmpty())
            found = e->message_;
    }
    return found;
}

DbError::DbError(QString message, QString sqlState) : Error(std::move(message)), sqlState_(std::move(sqlState)) {}

QString withFullStop(const QString& text)
{
    // Example: "Saved" becomes "Saved.", but "Saved." and "Saved!" stay as they are, since neither
    // '.' nor '!' is above '.'.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

} // namespace zorel
