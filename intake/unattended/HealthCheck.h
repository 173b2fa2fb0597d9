#pragma once

#include "IntakeJournalTypes.h"
#include "JournalHealth.h"

#include <QList>
#include <QString>
#include <utility>
#include <vector>

namespace zorel::intake {

// Past these, the check warns or goes critical (a value over the threshold alerts, as the
// monitoring plugins' ranges "N" say). Ages in seconds.
struct CheckThresholds {
    qint64 warningAge = 15 * 60;    // three missed starts of the 5-minute timer
    qint64 criticalAge = 60 * 60;
    qint64 warningPending = 1;
    qint64 criticalPending = 10;
};

// The monitoring plugins' exit statuses.
enum CheckStatus { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// The check's one line (status text, then performance data after "|") and its exit status.
struct CheckResult {
    int status = kCheckUnknown;
    QString line;
};

// Judges what the journal says of each provider: the worst of them wins.
CheckResult judgeHealth(const std::vector<std::pair<Provider, JournalHealth>>& healths, const CheckThresholds& limits);
// The UNKNOWN line, for a check that could not read the journal.
CheckResult unknownHealth(const QString& why);

// Finds the company's database through the directory, as a login does (no operator, no
// login-log row), and judges the providers' health from its journal alone.
CheckResult checkIntakeHealth(const QString& company, const QList<Provider>& providers, const CheckThresholds& limits);

} // namespace zorel::intake
