// zorel-intake: the intake of the windows, run unattended (by a timer, on a server).
#include "HealthCheck.h"
#include "IntakeOutput.h"
#include "OperatorPassword.h"
#include "StopSignals.h"
#include "UnattendedIntake.h"
#include "UnattendedOptions.h"
#include "u_dmCon.h"

#include <QCoreApplication>
#include <cstdio>

using namespace zorel::intake;

namespace {

// Set to the run's output before printMessage is installed; Qt's messages reach it from then on.
IntakeOutput* messages = nullptr;

void printMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Debug and info messages are dropped; warnings, critical and fatal messages go out as
    // warnings of the run's output, in JSON when --json was given.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (messages)
        messages->warning(text);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorel-intake"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZOREL_VERSION));

    // Usage errors are reported before the options are known, so this output never uses JSON.
    IntakeOutput err(false);
    UnattendedOptions options;
    QString password;
    try {
        options = parseUnattendedOptions(QCoreApplication::arguments());
        if (options.help) {
            std::fputs(qUtf8Printable(unattendedUsage()), stdout);
            return kAllTaken;
        }
        if (options.version) {
            std::printf("zorel-intake %s\n", ZOREL_VERSION);
            return kAllTaken;
        }
        // A check needs no password and exits with the monitoring status it computed.
        if (options.check) {
            const CheckResult result = checkIntakeHealth(options.company, options.providers, options.thresholds);
            std::printf("%s\n", qUtf8Printable(result.line));
            return result.status;
        }
        password = operatorPassword(options.passwordFile);
    } catch (const UsageError& e) {
        // A check's usage error is printed in the monitoring format and exits UNKNOWN instead of
        // kBadUsage.
        if (asksForCheck(QCoreApplication::arguments())) {
            std::printf("%s\n", qUtf8Printable(unknownHealth(e.message()).line));
            return kCheckUnknown;
        }
        err.error(e.message());
        // Only the synopsis's first line follows the error, on standard error.
        std::fprintf(stderr, "%s\n", qUtf8Printable(unattendedUsage().section(u'\n', 0, 0)));
        return kBadUsage;
    }

    IntakeOutput out(options.json);
    messages = &out;
    qInstallMessageHandler(printMessage);
    // Signals are caught from here on, just before the login and the run start.
    StopSignals::install();
    TdmCon con;
    std::vector<ProviderRun> runs;
    // a run that a signal stopped has ended cleanly all the same: its messages were acknowledged
    auto withSignal = [](int status) {
        // A busy or failed status stands; only 0 or 1 becomes 128 + the signal, so SIGTERM (15)
        // after status 1 gives 143.
        if (StopSignals::received() != 0 && (status == kAllTaken || status == kSomeNotTaken))
            return StopSignals::exitStatus();
        return status;
    };
    int status = withSignal(runUnattendedIntake(options, password, out, StopSignals::flag(), con, runs));
    if (!options.metricsFile.isEmpty()) {
        // Each record is adjusted the same way, so the metrics agree with the exit status.
        for (ProviderRun& run : runs)
            run.exitStatus = withSignal(run.exitStatus);
        try {
            writeRunMetrics(options.metricsFile, options.company, con, runs, out);
        } catch (const zorel::Error& e) {
            // the monitoring would go blind: the run counts as failed
            out.error(e.message());
            // A metrics failure lifts the status to at least kRunFailed, so 0 becomes 2; 143
            // stays, since severity ranks it 3 and a tie keeps the first argument.
            status = worseStatus(status, kRunFailed);
        }
    }
    return status;
}
