// zorel-intake: the intake of the windows, run unattended (by a timer, on a server).
#include "IntakeOutput.h"
#include "OperatorPassword.h"
#include "StopSignals.h"
#include "UnattendedIntake.h"
#include "UnattendedOptions.h"

#include <QCoreApplication>
#include <cstdio>

using namespace zorel::intake;

namespace {

IntakeOutput* messages = nullptr;

void printMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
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
        password = operatorPassword(options.passwordFile);
    } catch (const UsageError& e) {
        err.error(e.message());
        std::fprintf(stderr, "%s\n", qUtf8Printable(unattendedUsage().section(u'\n', 0, 0)));
        return kBadUsage;
    }

    IntakeOutput out(options.json);
    messages = &out;
    qInstallMessageHandler(printMessage);
    StopSignals::install();
    const int status = runUnattendedIntake(options, password, out, StopSignals::flag());
    // a run that a signal stopped has ended cleanly all the same: its messages were acknowledged
    if (StopSignals::received() != 0 && (status == kAllTaken || status == kSomeNotTaken))
        return StopSignals::exitStatus();
    return status;
}
