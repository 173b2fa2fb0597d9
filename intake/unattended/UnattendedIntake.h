#pragma once

#include "IntakeOutput.h"
#include "MetricsFile.h"
#include "UnattendedOptions.h"

#include <QString>
#include <atomic>
#include <vector>

class TdmCon;

namespace zorel::intake {

// zorel-intake's exit statuses; a stop signal gives 128 + the signal once the run ended.
enum ExitStatus {
    kAllTaken = 0,      // every message taken, or none waiting
    kSomeNotTaken = 1,  // some refused or failed, or not acknowledged; the rest taken
    kRunFailed = 2,     // the login, a provider or the database stopped the run
    kBusy = 3,          // another run holds the company's lock for the provider
    kBadUsage = 64,
};

// Of two providers' statuses, the one to exit with: a failure over a busy lock over a refusal.
int worseStatus(int a, int b);

// The title the program registers under in the company database: the unattended intake is
// the same application as the windows, so it logs in as "Zorel" whatever its file is called.
inline const QString kUnattendedTitle = QStringLiteral("Zorel");

// An unattended run: logs in as the login window does, then runs (or only lists) each
// provider in turn, the journal marking the runs unattended with this host's name. Returns
// the exit status (without regard to a stop signal; the caller adds that). runs receives what
// each provider's run came to (every provider failed when the login did), for the metrics;
// con stays pointed at the company's database once the directory named it.
int runUnattendedIntake(const UnattendedOptions& options, const QString& password, IntakeOutput& out,
                        const std::atomic_bool& stop, TdmCon& con, std::vector<ProviderRun>& runs);

// Reads each run's journal health from the company's database (when the directory named it)
// and writes the metrics file; a journal that cannot be read is said as a warning.
void writeRunMetrics(const QString& path, const QString& company, TdmCon& con, std::vector<ProviderRun>& runs,
                     IntakeOutput& out);

} // namespace zorel::intake
