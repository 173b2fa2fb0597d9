#pragma once

#include "Error.h"
#include "HealthCheck.h"
#include "IntakeJournalTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zorel::intake {

// The command line was wrong: the message says how.
class UsageError : public Error {
public:
    using Error::Error;
};

struct UnattendedOptions {
    QString company;
    QString operatorCode;
    QList<Provider> providers; // in the order they run
    bool listOnly = false;
    bool json = false;
    bool withoutJournal = false; // run even when the journal is unavailable (at least once, not exactly once)
    QString passwordFile; // empty: the password comes from the environment
    QString metricsFile;  // where each run leaves its metrics for node_exporter; empty: none
    bool check = false;   // only judge the intake's health from the journal
    CheckThresholds thresholds;
    bool help = false;
    bool version = false;
};

// Whether the arguments ask for the health check (whose usage errors exit UNKNOWN).
bool asksForCheck(const QStringList& arguments);

// Reads zorel-intake's arguments (the program's name first); throws UsageError. The password
// itself is never an argument.
UnattendedOptions parseUnattendedOptions(const QStringList& arguments);

// The synopsis and the options, for --help and after a usage error.
QString unattendedUsage();

} // namespace zorel::intake
