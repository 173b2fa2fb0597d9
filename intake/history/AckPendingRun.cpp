/*
 * Sends acknowledges for journal rows chosen in the history, one provider at a time, without
 * running the order procedure. run reads the rows once to split their ids by provider and counts
 * ids with no row as skipped. For each provider, runProvider takes the provider's journal and run
 * lease, reads the rows again, and for each row the action still takes, sends the acknowledge and
 * journals a new row with how it went. Both passes share one summary, so the progress counts carry
 * on from the first provider to the second. The stop flag is read before each row, and a stop in
 * the first pass means the second never starts.
 */
#include "AckPendingRun.h"
#include "Error.h"
#include "IntakeEngine.h"
#include "IntakeJournal.h"
#include "JournalRecord.h"
#include "ProviderLink.h"
#include "RunBusy.h"
#include "RunLease.h"
#include "Settings.h"

#include <QStringDecoder>

namespace zorel::intake {

namespace {

// Whether the action takes this row: the row may have changed since the history showed it.
bool takes(AckOnly kind, const JournalRecord& r)
{
    if (r.acknowledged)
        return false;
    if (kind == AckOnly::LateAcknowledge)
        return r.outcome == Outcome::Accepted;
    // Removal needs the kept document, so Removal rows never reach the fetch in runProvider.
    return (r.outcome == Outcome::Failed || r.outcome == Outcome::Conflict) && r.document;
}

} // namespace

AckPendingRun::AckPendingRun(DbConnection& db, QString operatorCode, QString hostName, const std::atomic_bool& stop,
                             AckOnly kind)
    : db_(db), operatorCode_(std::move(operatorCode)), hostName_(std::move(hostName)), stop_(stop), kind_(kind)
{
}

AckPendingSummary AckPendingRun::run(const QList<qint64>& entryIds)
{
    AckPendingSummary summary;
    summary.total = int(entryIds.size());
    emit progress(0, summary.total);
    // the providers are told apart from the rows themselves
    QList<qint64> byProvider[2];
    for (const JournalRecord& r : readJournalRecords(db_, entryIds))
        byProvider[r.provider == Provider::TecNet ? 0 : 1].append(r.id);
    // Example: 5 ids of which 1 has no row give skipped 1 before either pass, so the first
    // progress after one row handled reads 2 of 5.
    summary.skipped = summary.total - int(byProvider[0].size() + byProvider[1].size());
    runProvider(Provider::TecNet, byProvider[0], summary);
    runProvider(Provider::ExpertSupplier, byProvider[1], summary);
    return summary;
}

void AckPendingRun::runProvider(Provider provider, const QList<qint64>& entryIds, AckPendingSummary& summary)
{
    if (entryIds.isEmpty() || summary.stopped)
        return;
    IntakeJournal journal(db_, {provider, operatorCode_, hostName_, false});
    if (!journal.open())
        throw Error(kJournalUnavailableNotice);
    RunLease lease(db_, journal.identity(), Settings::current().journalLeaseSeconds);
    // A lease held elsewhere ends the action with an error naming the holder, before any row is
    // read again.
    if (!lease.tryTake())
        throw Error(busyMessage(provider, lease.holder()));
    journal.beginRun(lease.runId());
    int handled = 0;
    try {
        std::unique_ptr<ProviderLink> link = ProviderLink::open(provider, db_);
        // read again under the lock: a run may have acknowledged some since the history showed them
        for (const JournalRecord& r : readJournalRecords(db_, entryIds)) {
            if (stop_.load()) {
                summary.stopped = true;
                break;
            }
            if (!takes(kind_, r)) {
                ++summary.skipped;
                continue;
            }
            const IntakeMessage message{r.messageId, r.documentType};
            FetchedDocument document;
            if (r.document) {
                // the journal keeps the text's UTF-8 bytes: a byte order mark is part of the text
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
                document = {*r.document, utf8(*r.document)};
            }
            const ProcedureResult result{r.orderDate, r.orderType, r.orderNumber};
            JournalEntry entry;
            entry.messageId = r.messageId;
            entry.documentType = r.documentType;
            entry.document = r.document;
            // The new row copies the selected row's message and order fields; only its outcome
            // tells which action made it.
            entry.outcome = kind_ == AckOnly::Removal ? Outcome::Deleted : Outcome::AlreadyAccepted;
            entry.orderDate = r.orderDate;
            entry.orderType = r.orderType;
            entry.orderNumber = r.orderNumber;
            AckResult ack;
            try {
                // a document older than the journal keeps is fetched again: a confirmation may need its bytes
                if (!r.document) {
                    document = link->intake().fetch(message);
                    // only the document accepted is confirmed: the provider may have replaced it
                    if (!r.documentMd5.isEmpty() && documentMd5(document.raw) != r.documentMd5) {
                        entry.outcome = Outcome::Conflict;
                        entry.document = document.raw;
                        entry.errorText = kConflictText;
                        journal.record(entry);
                        ++summary.conflicts;
                        ++handled;
                        emit progress(summary.acknowledged + summary.failed + summary.skipped + summary.conflicts,
                                      summary.total);
                        continue;
                    }
                }
                // The confirmation text is built from the order the selected row recorded.
                ack = link->intake().acknowledge(message, document, link->intake().alreadyAcceptedText(result));
            } catch (const Error& e) {
                entry.ack = AckState::Failed;
                entry.ackError = e.message();
                journal.record(entry);
                ++summary.failed;
                // The failure is journaled and counted before the error leaves; the outer handler
                // then ends the run, handled does not include this row, and run never reaches the
                // other provider.
                throw;
            }
            entry.ack = ack.acknowledged ? AckState::Done : AckState::Failed;
            entry.ackError = ack.error;
            journal.record(entry);
            ++(ack.acknowledged ? summary.acknowledged : summary.failed);
            emit progress(summary.acknowledged + summary.failed + summary.skipped + summary.conflicts, summary.total);
            ++handled;
        }
    } catch (...) {
        // The extra argument is passed only on this path, where an error ends the run.
        journal.endRun(handled, false, true);
        throw;
    }
    journal.endRun(handled, summary.stopped);
}

} // namespace zorel::intake
