#pragma once

#include "TecNetConfig.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace zorel::tecnet {

struct FormField {
    QString name;
    QString value;
    bool operator==(const FormField&) const = default;
};
using FormFields = std::vector<FormField>;

inline const QString kIdMessageField = QStringLiteral("idMessage");

// The fields of the three requests, in the order in which they are sent.
FormFields listRequestFields(const TecNetConfig& config);
FormFields fetchRequestFields(const TecNetConfig& config, const QString& idMessage);
FormFields acknowledgeRequestFields(const TecNetConfig& config, const QString& idMessage);

// The legacy window's hand-built body: every field written as "&name=value", values as
// they are (not URL-encoded), sent as UTF-8 without a byte order mark. A value holding
// "&" or "=" therefore changes the fields the service reads.
QByteArray legacyBody(const FormFields& fields);

} // namespace zorel::tecnet
