#pragma once

#include <QString>
#include <QStringList>

namespace zorel {
class DbConnection;
class DbQuery;
}

namespace zorel::tecnet {

// The four values derived from the TecNet row of firma_servicii_web.
struct TecNetConfig {
    QString urlDownload; // endpoint of every request
    QString urlUpload;   // built and kept; no request uses it
    QString userName;
    QString userPass;

    // Joins the column values as stored: no trimming, no checks, no default endpoint.
    static TecNetConfig derive(const QString& protocol, const QString& address, const QString& user,
                               const QString& password);
};

inline const QString kNotConfiguredMessage = QStringLiteral("Serviciul Edi TecNet nu este configurat.");

// The configuration query dsFirmaServiciiWeb with its text and declared columns.
DbQuery makeConfigQuery(DbConnection* connection);

// Opens the query, requires exactly one row (else kNotConfiguredMessage) and derives the
// values; the query is closed again whatever happens.
TecNetConfig loadConfig(DbQuery& query);

} // namespace zorel::tecnet
