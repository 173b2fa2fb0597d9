#include "IntakeEngine.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "IntakeJournal.h"
#include "RunLock.h"
#include "TransferAbort.h"

#include <QtGlobal>

namespace zorel::intake {
namespace {

// The lock went with a lost connection and another run took it meanwhile: the run stops.
class RunBusy : public Error {
public:
    using Error::Error;
};

const QString kUniqueViolation = QStringLiteral("23505");

} // namespace

QString rowErrorText(const Error& error)
{
    return error.message().isEmpty() ? error.innermostMessage() : error.message();
}

IntakeEngine::IntakeEngine(IntakeProvider& provider, DbConnection& db, RunIdentity who, const std::atomic_bool& stop,
                           IntakeRunOptions options)
    : provider_(provider), db_(db), who_(std::move(who)), stop_(stop), options_(options)
{
}

IntakeEngine::~IntakeEngine() = default;

IntakeJournal* IntakeEngine::journal() const
{
    return summary_.journal ? journal_.get() : nullptr;
}

RunSummary IntakeEngine::run(const std::function<QList<IntakeMessage>()>& list)
{
    begin();
    bool stopped = false;
    try {
        QList<IntakeMessage> messages;
        if (list) {
            AbortableTransfers abortable(stop_);
            try {
                messages = list();
            } catch (const Error&) {
                if (!stopRequested())
                    throw;
                stopped = true; // the list was abandoned in flight: nothing was taken
            }
        }
        summary_.total = int(messages.size());
        emit progress(0, summary_.total);
        if (summary_.journal && !messages.isEmpty()) {
            QStringList ids;
            ids.reserve(messages.size());
            for (const IntakeMessage& m : std::as_const(messages))
                ids << m.id;
            accepted_ = journal_->findAcceptedAmong(ids);
        }
        for (int row = 0; row < messages.size() && !stopped; ++row) {
            if (stopRequested()) {
                stopped = true;
                break;
            }
            emit messageStarted(row);
            if (!handle(row, messages[row])) {
                stopped = true;
                break;
            }
            ++summary_.handled;
            emit progress(summary_.handled, summary_.total);
        }
    } catch (...) {
        end(false);
        throw;
    }
    end(stopped);
    summary_.stopped = stopped;
    return summary_;
}

void IntakeEngine::begin()
{
    journal_ = std::make_unique<IntakeJournal>(db_, who_);
    summary_.journal = journal_->open();
    if (!summary_.journal)
        emit notice(kJournalUnavailableNotice);
    if (options_.takeRunLock) {
        lock_ = std::make_unique<RunLock>(db_, who_.provider);
        if (!lock_->tryAcquire())
            throw Error(busyMessage(who_.provider, lock_->holder()));
    }
    if (summary_.journal) {
        journal_->beginRun();
        journal_->clearOldDocuments(options_.keepDocumentsDays);
    }
}

void IntakeEngine::end(bool stopped)
{
    if (summary_.journal) {
        try {
            journal_->endRun(summary_.handled, stopped);
        } catch (const Error& e) {
            ++journalFailures_;
            qWarning("intake journal: %s", qUtf8Printable(e.message()));
        }
    }
    // a lost connection took the lock with it
    if (lock_ && lock_->isHeld())
        lock_->release();
    if (journalFailures_ > 0)
        emit notice(QStringLiteral("Jurnalul preluarilor nu a putut fi scris pentru %1 inregistrari").arg(journalFailures_));
}

void IntakeEngine::ensureLock()
{
    if (!lock_ || lock_->isHeld())
        return;
    // the connection was lost and made again: its session lock went with it
    if (!lock_->tryAcquire())
        throw RunBusy(busyMessage(who_.provider, lock_->holder()));
}

// A journal write that fails must not undo what the provider and the database already did:
// it is counted, logged and announced at the end of the run.
void IntakeEngine::recordQuietly(const JournalEntry& entry)
{
    if (!summary_.journal)
        return;
    try {
        journal_->record(entry);
    } catch (const Error& e) {
        ++journalFailures_;
        qWarning("intake journal: %s", qUtf8Printable(e.message()));
    }
}

void IntakeEngine::setAckQuietly(qint64 entryId, AckState state, const QString& error)
{
    if (!summary_.journal || entryId == 0)
        return;
    try {
        journal_->setAckState(entryId, state, error);
    } catch (const Error& e) {
        ++journalFailures_;
        qWarning("intake journal: %s", qUtf8Printable(e.message()));
    }
}

bool IntakeEngine::handle(int row, const IntakeMessage& message)
{
    auto entry = [&](Outcome outcome) {
        JournalEntry e;
        e.messageId = message.id;
        e.documentType = message.type;
        e.outcome = outcome;
        return e;
    };

    FetchedDocument document;
    try {
        AbortableTransfers abortable(stop_);
        document = provider_.fetch(message);
    } catch (const Error& e) {
        if (stopRequested())
            return false; // abandoned in flight: nothing was processed
        JournalEntry failed = entry(Outcome::Failed);
        failed.errorText = e.message();
        if (const auto* rowFailure = dynamic_cast<const RowFailure*>(&e)) {
            if (!rowFailure->raw().isEmpty())
                failed.document = rowFailure->raw();
            recordQuietly(failed);
            ++summary_.failed;
            emit rowText(row, rowFailure->message());
            return true;
        }
        recordQuietly(failed);
        ++summary_.failed;
        throw;
    }

    std::optional<AcceptedOrder> earlier;
    ProcedureResult result;
    qint64 entryId = 0;
    try {
        ensureLock();
        if (const auto known = accepted_.constFind(message.id); known != accepted_.constEnd())
            earlier = *known;
        if (!earlier && !summary_.journal) {
            DbQuery q = procedureQuery(provider_.procedure(), db_, who_.operatorCode, document.text);
            q.refresh();
            q.first();
            result = provider_.readProcedure(q);
        } else if (!earlier) {
            try {
                // the order and its "accepted" row exist together or not at all
                JournalEntry accepted = entry(Outcome::Accepted);
                accepted.document = document.raw;
                const DbQuery q = journal_->acceptWithProcedure(provider_.procedure(), document.text, accepted);
                entryId = q.value(QStringLiteral("zorel_journal_id")).toLongLong();
                result = provider_.readProcedure(q);
                // the list may name it again
                accepted_.insert(message.id, {entryId, result.date, result.type, result.number, AckState::Pending});
            } catch (const DbError& e) {
                // a run that raced past the lock accepted it first; this run's order was rolled back
                if (e.sqlState() != kUniqueViolation || !(earlier = journal_->findAccepted(message.id)))
                    throw;
            }
        }
        if (earlier) {
            result = {earlier->orderDate, earlier->orderType, earlier->orderNumber};
            JournalEntry again = entry(Outcome::AlreadyAccepted);
            again.document = document.raw;
            again.orderDate = result.date;
            again.orderType = result.type;
            again.orderNumber = result.number;
            again.ack = AckState::Pending;
            entryId = journal_->record(again);
        }
    } catch (const RunBusy&) {
        throw;
    } catch (const Error& e) {
        const QString text = rowErrorText(e);
        JournalEntry refused = entry(Outcome::Refused);
        refused.document = document.raw;
        refused.errorText = text;
        recordQuietly(refused);
        ++summary_.refused;
        emit rowText(row, text);
        return true;
    }

    const QString text = earlier ? provider_.alreadyAcceptedText(result) : provider_.acceptedText(result);
    ++(earlier ? summary_.alreadyAccepted : summary_.accepted);
    emit rowText(row, text);

    AckResult ack;
    try {
        ack = provider_.acknowledge(message, document, text);
    } catch (const Error& e) {
        setAckQuietly(entryId, AckState::Failed, e.message());
        throw;
    }
    setAckQuietly(entryId, ack.acknowledged ? AckState::Done : AckState::Failed, ack.error);
    if (earlier && ack.acknowledged)
        setAckQuietly(earlier->entryId, AckState::Done, {});
    emit rowText(row, ack.rowText);
    return true;
}

} // namespace zorel::intake
