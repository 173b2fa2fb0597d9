#pragma once

#include "DbQuery.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace zorel {

// Where the ExpertSupplier document service lies and the key that identifies the company
// to it. The key is a secret: it comes only from the configuration row and is never shown
// or logged.
struct ExpertSuppSettings {
    QString baseURL;
    QString key;
};

inline const QString kExpertSuppNotConfigured = QStringLiteral("Serviciul Edi ExpertSupp nu este configurat.");

// The configuration query's text, line by line, and the columns it declares.
QStringList expertSuppConfigSql();
std::vector<FieldDef> expertSuppConfigFields();

// protocol + "://" + address; the address carries the host and the path prefix.
QString expertSuppBaseUrl(const QString& protocol, const QString& address);

// Opens the configuration query, which must return exactly one row, and reads the base
// address and the key from it. The query is closed again whether this succeeds or fails.
ExpertSuppSettings loadExpertSuppSettings(DbQuery& query);

} // namespace zorel
