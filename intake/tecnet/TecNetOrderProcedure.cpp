#include "TecNetOrderProcedure.h"

#include <QLocale>

namespace zorel::tecnet {

TecNetOrderProcedure::TecNetOrderProcedure(DbConnection* connection)
    : query_(QStringLiteral("o_preluare_xml_cmd_c_edi_tecnet"), connection,
             {"SELECT * FROM o_preluare_xml_cmd_c_edi_tecnet(:pemitent, :pcmdc)"})
{
    query_.declareFields(parseFieldList(QStringLiteral("pdatadoc:d ptipdoc:t pnrdoc:t")));
}

TecNetOrderProcedure::Result TecNetOrderProcedure::execute(const QString& pemitent, const QString& pcmdc)
{
    query_.setParam(QStringLiteral("pemitent"), pemitent);
    query_.setParam(QStringLiteral("pcmdc"), pcmdc);
    query_.refresh();
    query_.first();
    Result r{query_.value(QStringLiteral("pdatadoc")).toDate(), query_.asString(QStringLiteral("ptipdoc")),
             query_.asString(QStringLiteral("pnrdoc"))};
    query_.close();
    return r;
}

QString successOutcome(const TecNetOrderProcedure::Result& result)
{
    const QString date = result.pdatadoc.isValid() ? QLocale().toString(result.pdatadoc, QLocale::ShortFormat) : QString();
    return QStringLiteral("Comanda preluata in QEL, data = ") + date + QStringLiteral(", nr = ") + result.pnrdoc;
}

} // namespace zorel::tecnet
