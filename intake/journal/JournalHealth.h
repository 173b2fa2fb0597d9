#pragma once

#include "IntakeJournalTypes.h"

#include <QString>
#include <map>
#include <optional>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// What the journal says of one provider's intake, for the health check and the metrics. Times
// are seconds since the epoch, by the database server's clock.
struct JournalHealth {
    bool journal = false; // the company database holds the journal
    double now = 0;       // the server's clock when it was read
    std::optional<double> lastSuccessAt; // the end of the last run that no failure stopped
    std::optional<double> lastRunAt;     // the start of the last run, whatever its end
    qint64 pendingAcknowledges = 0; // accepted messages whose acknowledge has not gone through
    std::optional<double> oldestPendingAt; // when the oldest of them was accepted
    std::map<QString, qint64> outcomesLastDay; // rows received in the last 24 hours, by outcome

    std::optional<double> ageOf(const std::optional<double>& at) const
    {
        return at ? std::optional<double>(now - *at) : std::nullopt;
    }
};

// Reads the provider's health from the journal, without writing anything (not even the
// schema). A missing journal is journal = false; a database error throws DbError.
JournalHealth readJournalHealth(DbConnection& db, Provider provider);

} // namespace zorel::intake
