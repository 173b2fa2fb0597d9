/*
 * Builds what a background intake run carries off the window's thread: the company connection's
 * settings, the operator and this machine's host name, and the run options taken from the current
 * settings. It also journals a message the operator deleted, over a connection of its own. Journal
 * trouble never raises from there; it becomes the notice text the window shows.
 */
#include "IntakeRunSetup.h"
#include "IntakeJournal.h"
#include "Settings.h"

#include <QSysInfo>

namespace zorel::intake {

IntakeRunSetup intakeRunFor(Provider provider, const DbConnection& company, const QString& operatorCode)
{
    IntakeRunSetup setup;
    setup.connection = company.settings();
    setup.who = {provider, operatorCode, QSysInfo::machineHostName(), false};
    const Settings settings = Settings::current();
    setup.options.keepDocumentsDays = settings.journalKeepDocumentsDays;
    setup.options.leaseSeconds = settings.journalLeaseSeconds;
    setup.options.parallelRequests = settings.parallelRequests;
    return setup;
}

QString recordDeletion(const IntakeRunSetup& setup, const QString& messageId, const QString& documentType,
                       std::optional<QByteArray> document)
{
    try {
        // A separate connection made from the settings captured in the setup, so the company
        // connection itself is not used here.
        DbConnection db(QStringLiteral("conQelJournal"));
        db.applySettings(setup.connection);
        IntakeJournal journal(db, setup.who);
        if (!journal.open())
            return kJournalUnavailableNotice;
        JournalEntry entry;
        entry.messageId = messageId;
        entry.documentType = documentType;
        entry.document = std::move(document);
        entry.outcome = Outcome::Deleted;
        entry.ack = AckState::Done;
        journal.record(entry);
    } catch (const Error& e) {
        qWarning("intake journal: %s", qUtf8Printable(e.message()));
        return journalWriteFailedNotice(1);
    }
    return {};
}

} // namespace zorel::intake
