/*
 * Drives an unattended intake. runUnattendedIntake logs into the company once, then for each
 * provider in the options either lists its waiting messages or takes them in through an
 * IntakeEngine, and folds each provider's status into one with worseStatus. takeIn wires the
 * engine's signals to the output and to that provider's ProviderRun record; the message list, row
 * texts and summary are shared through lambda captures that live only for that provider's run. The
 * stop flag is checked before each provider and is also passed down to the transfers and the
 * engine. writeRunMetrics comes afterwards, reading journal health on the same connection before
 * it writes the metrics file.
 */
#include "UnattendedIntake.h"
#include "CompanyLogin.h"
#include "DbConnection.h"
#include "IntakeEngine.h"
#include "IntakeRunSetup.h"
#include "ProviderLink.h"
#include "RunBusy.h"
#include "TransferAbort.h"
#include "UserAction.h"
#include "u_dmCon.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <functional>
#include <memory>

namespace zorel::intake {
namespace {

// Ranks statuses for worseStatus: taken 0, some not taken 1, busy 2, and anything else 3,
// kRunFailed included, so any unlisted status ties with a failure.
int severity(int status)
{
    switch (status) {
    case kAllTaken: return 0;
    case kSomeNotTaken: return 1;
    case kBusy: return 2;
    default: return 3;
    }
}

int listOnly(Provider provider, TdmCon& con, IntakeOutput& out, const std::atomic_bool& stop)
{
    try {
        UserAction action;
        std::unique_ptr<ProviderLink> link = ProviderLink::open(provider, con.conQel);
        QList<IntakeMessage> messages;
        {
            // The waiting list is fetched while the stop flag can abandon it; such an abandoned
            // fetch lands in the catch below as an Error.
            AbortableTransfers abortable(stop);
            messages = link->waiting();
        }
        for (const IntakeMessage& m : std::as_const(messages))
            out.waiting(provider, m.id, m.type);
        // Listing never acknowledges anything, so it reports kAllTaken whatever the count: 3
        // waiting gives a summary of 3 with status 0.
        out.waitingSummary(provider, int(messages.size()), kAllTaken);
        return kAllTaken;
    } catch (const Error& e) {
        // a list abandoned by a stop signal is no failure
        const int status = stop.load() ? kAllTaken : kRunFailed;
        if (status == kRunFailed)
            out.error(rowErrorText(e));
        // Each provider gets a summary line even when its listing failed, with a count of 0.
        out.waitingSummary(provider, 0, status);
        return status;
    }
}

double secondsSinceEpoch()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Takes in one provider and fills record with the provider, start, per-outcome counts, duration
// and exit status; every path, a failure included, reaches out.summary and sets the record's
// duration and status.
int takeIn(Provider provider, TdmCon& con, IntakeOutput& out, const UnattendedOptions& options,
           const std::atomic_bool& stop, ProviderRun& record)
{
    QElapsedTimer clock;
    clock.start();
    record.provider = provider;
    record.startedAt = secondsSinceEpoch();
    ProviderSummary summary;
    try {
        UserAction action; // the run's connection stays open for the whole run
        std::unique_ptr<ProviderLink> link = ProviderLink::open(provider, con.conQel);
        IntakeRunSetup run = intakeRunFor(provider, con.conQel, con.glUser);
        run.who.unattended = true;
        run.options.requireJournal = !options.withoutJournal;
        // A second, named connection with the run's own settings carries the engine's database
        // work, while con.conQel stays with the provider link.
        DbConnection db(QStringLiteral("conQelRun"));
        db.applySettings(run.connection);
        IntakeEngine engine(link->intake(), db, run.who, stop, run.options);

        QList<IntakeMessage> messages;
        QHash<int, QString> rowTexts;
        // A row's text is held here until its messageEnded takes it out, so the hash only keeps
        // rows still in flight.
        QObject::connect(&engine, &IntakeEngine::rowText, [&](int row, const QString& text) { rowTexts[row] = text; });
        QObject::connect(&engine, &IntakeEngine::notice, [&](const QString& text) { out.warning(text); });
        QObject::connect(&engine, &IntakeEngine::messageEnded, [&](int row, Outcome outcome, bool acknowledged) {
            const bool taken = outcome == Outcome::Accepted || outcome == Outcome::AlreadyAccepted;
            if (taken && !acknowledged)
                ++summary.unacknowledged;
            ++record.messages[outcomeKey(outcome)];
            // messages is filled by the lambda given to engine.run; value(row) yields a default
            // message, with an empty id, for a row outside it.
            out.message(provider, messages.value(row).id, outcome, acknowledged, rowTexts.take(row));
        });
        try {
            // The engine calls this to fetch the waiting list, which is kept in messages so each
            // row's id can be printed when it ends.
            summary.run = engine.run([&] {
                messages = link->waiting();
                return messages;
            });
        } catch (const Error&) {
            // the summary counts what the run handled before it failed
            summary.run = engine.summary();
            throw;
        }
        // Any refused, failed, conflicting or unknown message, or one taken but not acknowledged,
        // gives kSomeNotTaken: 5 accepted plus 1 accepted without acknowledgement gives 1.
        const bool someNotTaken = summary.run.refused + summary.run.failed + summary.run.conflicts + summary.run.unknown +
                                       summary.unacknowledged >
                                   0;
        summary.status = someNotTaken ? kSomeNotTaken : kAllTaken;
    } catch (const RunLockBusy& e) {
        out.error(e.message());
        summary.status = kBusy;
    } catch (const Error& e) {
        out.error(rowErrorText(e));
        summary.status = kRunFailed;
    }
    out.summary(provider, summary);
    record.duration = double(clock.nsecsElapsed()) / 1e9;
    record.exitStatus = summary.status;
    return summary.status;
}

} // namespace

int worseStatus(int a, int b)
{
    return severity(b) > severity(a) ? b : a;
}

int runUnattendedIntake(const UnattendedOptions& options, const QString& password, IntakeOutput& out,
                        const std::atomic_bool& stop, TdmCon& con, std::vector<ProviderRun>& runs)
{
    // One start time serves every record that a failed login writes below.
    const double startedAt = secondsSinceEpoch();
    try {
        UserAction action;
        DbQuery directory = makeDirectoryQuery();
        logInToCompany(con, directory, {options.company, options.operatorCode, password, kUnattendedTitle});
    } catch (const Error& e) {
        out.error(rowErrorText(e));
        // With a failed login no provider runs, yet each still gets a kRunFailed record with the
        // login's duration, so the metrics cover every provider.
        for (Provider provider : options.providers)
            runs.push_back({provider, startedAt, secondsSinceEpoch() - startedAt, kRunFailed, {}, std::nullopt});
        return kRunFailed;
    }
    int status = kAllTaken;
    for (Provider provider : options.providers) {
        // A stop between providers skips the rest; the status so far stands and the caller adds
        // the signal's status.
        if (stop.load())
            break;
        if (options.listOnly) {
            status = worseStatus(status, listOnly(provider, con, out, stop));
        } else {
            // The record is placed in runs before takeIn fills it through runs.back(); a list-only
            // run leaves no record.
            runs.emplace_back();
            status = worseStatus(status, takeIn(provider, con, out, options, stop, runs.back()));
        }
    }
    return status;
}

void writeRunMetrics(const QString& path, const QString& company, TdmCon& con, std::vector<ProviderRun>& runs,
                     IntakeOutput& out)
{
    // An empty database name means the directory never named the company, so no journal is read
    // and the metrics carry no health.
    if (!con.conQel.database().isEmpty()) {
        try {
            UserAction action;
            for (ProviderRun& run : runs)
                run.health = readJournalHealth(con.conQel, run.provider);
        } catch (const Error& e) {
            // A failure part way resets every run's health, so no run keeps a reading that the
            // others lack.
            for (ProviderRun& run : runs)
                run.health.reset();
            out.warning(QStringLiteral("Jurnalul preluarilor nu a putut fi citit pentru metrici: ") + rowErrorText(e));
        }
    }
    // The file is written whether or not the journal could be read; an error from writing it is
    // left to the caller.
    writeMetricsFile(path, metricsText(company, runs));
}

} // namespace zorel::intake
