#pragma once

// zorel-intake run as a separate process, as a scheduler runs it, for the tests that watch it
// from outside; and both providers' stand-ins, pointed at by the company's configuration rows.

#include "ExpertSuppStandin.h"
#include "TecNetStandin.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zorel::test {

class OwnCompanyDatabase;

// How a zorel-intake process ended and what it printed.
struct IntakeRun {
    int exitCode = -1; // -1: it did not exit normally
    QString out;
    QString err;
    QStringList lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
    // The standard error's "error: " lines, without their prefix (warnings, such as an absent
    // keyring, are left out).
    QString errors() const;
};

// This process's environment with the operator's password in ZOREL_OPERATOR_PASSWORD (none:
// without the variable), and not as a service of the system journal.
QProcessEnvironment intakeEnvironment(const std::optional<QString>& password);

void startIntake(QProcess& p, const QStringList& arguments, const QProcessEnvironment& env);
IntakeRun finishIntake(QProcess& p);
IntakeRun runIntake(const QStringList& arguments, const QProcessEnvironment& env);

// Both providers' stand-ins, started and named in the company database's configuration rows.
class IntakeProviders {
public:
    // Message ids are made of the prefix, this process's id and a counter.
    IntakeProviders(OwnCompanyDatabase& db, QString idPrefix);

    // Queues an order at the provider; its message id is its order number.
    QString add(const QString& provider, const QString& buyer = QStringLiteral("CLI001"));
    QStringList waiting(const QString& provider) const;
    QStringList acknowledged(const QString& provider) const;
    // Holds the nth fetch or download (acknowledge or confirmation) from now on until the hold
    // is released.
    std::shared_ptr<ReplyHold> holdFetch(const QString& provider, int nth);
    std::shared_ptr<ReplyHold> holdAcknowledge(const QString& provider, int nth);

    TecNetStandin tn;
    ExpertSuppStandin es;

private:
    QString idPrefix_;
};

} // namespace zorel::test
