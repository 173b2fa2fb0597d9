#pragma once

#include "IntakeJournalTypes.h"

#include <QList>
#include <optional>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// One journal row as a second chance needs it.
struct JournalRecord {
    qint64 id = 0;
    Provider provider = Provider::TecNet;
    QString messageId;
    QString documentType;
    Outcome outcome = Outcome::Failed;
    std::optional<QByteArray> document;
    QString documentMd5; // it stays when the document is cleared
    QDate orderDate;
    QString orderType;
    QString orderNumber;
    // its acknowledge went through, on this row or on a later row of the same message
    bool acknowledged = false;
};

// The rows with these ids that still exist, in the order asked; rows of a provider this
// program does not know are left out.
QList<JournalRecord> readJournalRecords(DbConnection& db, const QList<qint64>& ids);

// The document of one row as received; nullopt when it holds none (nothing received, or cleared).
std::optional<QByteArray> readJournalDocument(DbConnection& db, qint64 id);

} // namespace zorel::intake
