#pragma once

#include "DbQuery.h"

#include <QDate>
#include <QString>

namespace zorel::tecnet {

// The ERP's stored procedure that turns a TecNet order document into a customer order.
class TecNetOrderProcedure {
public:
    struct Result {
        QDate pdatadoc; // invalid when the procedure returns no date
        QString ptipdoc;
        QString pnrdoc; // empty when the procedure returns no number
    };

    static inline const QString kName = QStringLiteral("o_preluare_xml_cmd_c_edi_tecnet");
    static inline const QString kSql = QStringLiteral("SELECT * FROM o_preluare_xml_cmd_c_edi_tecnet(:pemitent, :pcmdc)");
    // pdatadoc date, ptipdoc and pnrdoc text
    static std::vector<FieldDef> fields();
    // The outputs of the procedure's row, the query positioned on it.
    static Result read(const DbQuery& query);

    explicit TecNetOrderProcedure(DbConnection* connection = nullptr);
    void setConnection(DbConnection* connection) { query_.setConnection(connection); }

    // Calls the procedure with the operator code and the order document as decoded;
    // a database failure raises the server's error.
    Result execute(const QString& pemitent, const QString& pcmdc);

private:
    DbQuery query_;
};

inline const QString kAcknowledgedSuffix = QStringLiteral(" (mesaj sters)");

// "Comanda preluata in QEL, data = <short date>, nr = <number>", the date in the
// workstation's short date format (empty when there is none).
QString successOutcome(const TecNetOrderProcedure::Result& result);

} // namespace zorel::tecnet
