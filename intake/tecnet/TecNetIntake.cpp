/*
 * Maps the TecNet order procedure onto the generic intake calls, and formats the texts shown for
 * an order accepted now or by an earlier run.
 */
#include "TecNetIntake.h"

#include <QLocale>

namespace zorel::tecnet {

intake::ProcedureCall TecNetIntake::procedure() const
{
    return {TecNetOrderProcedure::kName, TecNetOrderProcedure::kSql, TecNetOrderProcedure::fields()};
}

intake::ProcedureResult TecNetIntake::readProcedure(const DbQuery& query) const
{
    const TecNetOrderProcedure::Result r = TecNetOrderProcedure::read(query);
    // pdatadoc, ptipdoc and pnrdoc fill the date, type and number, in that order.
    return {r.pdatadoc, r.ptipdoc, r.pnrdoc};
}

QString TecNetIntake::acceptedText(const intake::ProcedureResult& result) const
{
    return successOutcome({result.date, result.type, result.number});
}

QString TecNetIntake::alreadyAcceptedText(const intake::ProcedureResult& result) const
{
    // An invalid date prints as empty; a valid one prints in the current locale's short format.
    const QString date = result.date.isValid() ? QLocale().toString(result.date, QLocale::ShortFormat) : QString();
    return QStringLiteral("Comanda preluata anterior in QEL, data = ") + date + QStringLiteral(", nr = ") + result.number;
}

intake::FetchedDocument fetchedOrder(QString orderText)
{
    intake::FetchedDocument d;
    // raw is taken before the move, because the moved-from string is left empty.
    d.raw = orderText.toUtf8();
    d.text = std::move(orderText);
    return d;
}

} // namespace zorel::tecnet
