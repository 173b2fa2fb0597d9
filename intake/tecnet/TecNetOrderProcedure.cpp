/*
 * Wraps the ERP procedure that turns a decoded TecNet order into a customer order, reads its one
 * output row into a Result, and formats that Result as the row's outcome text.
 */
#include "TecNetOrderProcedure.h"

#include <QLocale>

namespace zorel::tecnet {

std::vector<FieldDef> TecNetOrderProcedure::fields()
{
    return parseFieldList(QStringLiteral("pdatadoc:d ptipdoc:t pnrdoc:t"));
}

TecNetOrderProcedure::Result TecNetOrderProcedure::read(const DbQuery& query)
{
    return {query.value(QStringLiteral("pdatadoc")).toDate(), query.asString(QStringLiteral("ptipdoc")),
            query.asString(QStringLiteral("pnrdoc"))};
}

TecNetOrderProcedure::TecNetOrderProcedure(DbConnection* connection) : query_(kName, connection, {kSql})
{
    query_.declareFields(fields());
}

TecNetOrderProcedure::Result TecNetOrderProcedure::execute(const QString& pemitent, const QString& pcmdc)
{
    query_.setParam(QStringLiteral("pemitent"), pemitent);
    query_.setParam(QStringLiteral("pcmdc"), pcmdc);
    // Refresh runs the call with both parameters, and first positions on the row that read takes.
    // Closing afterwards leaves the query ready for the next order.
    query_.refresh();
    query_.first();
    const Result r = read(query_);
    query_.close();
    return r;
}

QString successOutcome(const TecNetOrderProcedure::Result& result)
{
    const QString date = result.pdatadoc.isValid() ? QLocale().toString(result.pdatadoc, QLocale::ShortFormat) : QString();
    return QStringLiteral("Comanda preluata in QEL, data = ") + date + QStringLiteral(", nr = ") + result.pnrdoc;
}

} // namespace zorel::tecnet
