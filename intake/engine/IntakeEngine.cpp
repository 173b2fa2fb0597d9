#include "IntakeEngine.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "IntakeJournal.h"
#include "RequestPool.h"
#include "RunBusy.h"
#include "RunLease.h"
#include "RunLock.h"
#include "TransferAbort.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>

namespace zorel::intake {
namespace {

const QString kUniqueViolation = QStringLiteral("23505");

} // namespace

QString rowErrorText(const Error& error)
{
    return error.message().isEmpty() ? error.innermostMessage() : error.message();
}

QString journalWriteFailedNotice(int rows)
{
    return QStringLiteral("Jurnalul preluarilor nu a putut fi scris pentru %1 inregistrari").arg(rows);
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
        if (!stopped) {
            // opened after the list: the transports start from the cookies it left
            openTransports(messages.size());
            stopped = handleAll(messages);
            closeInFlight();
        }
    } catch (...) {
        if (flight_) {
            finishAllAcksAfterFailure();
            closeInFlight();
        }
        end(false, true);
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
    if (!summary_.journal && options_.requireJournal)
        throw Error(kJournalRequiredError);
    if (!summary_.journal)
        emit notice(kJournalUnavailableNotice);
    if (options_.takeRunLock && summary_.journal) {
        lease_ = std::make_unique<RunLease>(db_, who_, options_.leaseSeconds);
        if (!lease_->tryTake())
            throw RunLockBusy(busyMessage(who_.provider, lease_->holder()));
        journal_->fenceWith(lease_.get());
    } else if (options_.takeRunLock) {
        lock_ = std::make_unique<RunLock>(db_, who_.provider);
        if (!lock_->tryAcquire())
            throw RunLockBusy(busyMessage(who_.provider, std::nullopt));
    }
    if (summary_.journal) {
        journal_->beginRun(lease_ ? lease_->runId() : 0);
        journal_->clearOldDocuments(options_.keepDocumentsDays);
    }
}

void IntakeEngine::end(bool stopped, bool failed)
{
    if (summary_.journal) {
        try {
            journal_->endRun(summary_.handled, stopped, failed);
        } catch (const Error& e) {
            ++journalFailures_;
            qWarning("intake journal: %s", qUtf8Printable(e.message()));
        }
    }
    // The next run may start at once; a lease that cannot be released now expires by itself,
    // and a lost connection took the session lock with it.
    try {
        if (lease_)
            lease_->release();
        if (lock_ && lock_->isHeld())
            lock_->release();
    } catch (const Error& e) {
        qWarning("intake run lease not released: %s", e.what());
    }
    if (journalFailures_ > 0)
        emit notice(journalWriteFailedNotice(journalFailures_));
}

void IntakeEngine::ensureLock()
{
    // the renewer found the lease taken over: stop before the next message
    if (lease_ && lease_->lost())
        throw RunLockBusy(busyMessage(who_.provider, lease_->holder()));
    if (!lock_ || lock_->isHeld())
        return;
    // the connection was lost and made again: its session lock went with it
    if (!lock_->tryAcquire())
        throw RunLockBusy(busyMessage(who_.provider, std::nullopt));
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

struct IntakeEngine::InFlight {
    struct Fetch {
        int row;
        std::future<FetchedDocument> document;
    };
    struct Ack {
        int row;
        qint64 entryId;
        std::optional<AcceptedOrder> earlier;
        std::future<AckResult> result;
    };

    // turns true when the run stops or ends: fetches still under way are of no use then
    std::atomic_bool abandon{false};
    // none: every request goes out on the run's own thread over the provider's clients
    std::unique_ptr<RequestPool> pool;
    int capacity = 1;
    std::deque<Fetch> fetches; // in list order
    std::deque<Ack> acks;      // in list order
    int next = 0;              // the next message to fetch
    int lastStarted = -1;

    qsizetype held() const { return qsizetype(fetches.size() + acks.size()); }
};

namespace {

// A request made on the run's own thread, its outcome or what it raised held like a pool's.
template <class Request>
auto madeNow(Request request) -> std::future<decltype(request())>
{
    std::packaged_task<decltype(request())()> task(std::move(request));
    auto result = task.get_future();
    task();
    return result;
}

// how often a wait for a fetch looks at the stop flag
constexpr auto kStopPoll = std::chrono::milliseconds(20);

} // namespace

void IntakeEngine::openTransports(qsizetype messages)
{
    flight_ = std::make_unique<InFlight>();
    // one message never has two requests in flight
    const int wanted = int(std::min<qsizetype>(options_.parallelRequests, messages));
    if (wanted < 2)
        return;
    std::vector<std::unique_ptr<IntakeTransport>> transports;
    for (int i = 0; i < wanted; ++i) {
        std::unique_ptr<IntakeTransport> t = provider_.openTransport();
        if (!t)
            return;
        transports.push_back(std::move(t));
    }
    flight_->pool = std::make_unique<RequestPool>(std::move(transports));
    flight_->capacity = wanted;
}

void IntakeEngine::closeInFlight()
{
    flight_->abandon = true;
    // the current row ends where one request after another leaves it, after late acknowledges
    if (flight_->pool && flight_->lastStarted >= 0)
        emit messageStarted(flight_->lastStarted);
    flight_.reset();
}

bool IntakeEngine::handleAll(const QList<IntakeMessage>& messages)
{
    for (int row = 0; row < messages.size(); ++row) {
        finishReadyAcks();
        if (stopRequested()) {
            finishAllAcks();
            return true;
        }
        emit messageStarted(row);
        flight_->lastStarted = row;
        topUp(messages);
        if (!handle(row, messages[row])) {
            finishAllAcks();
            return true;
        }
    }
    finishAllAcks();
    return false;
}

void IntakeEngine::topUp(const QList<IntakeMessage>& messages)
{
    InFlight& f = *flight_;
    for (;;) {
        while (f.next < messages.size() && f.held() < f.capacity) {
            const IntakeMessage& m = messages[f.next];
            f.fetches.push_back({f.next, f.pool ? f.pool->fetch(m, f.abandon) : madeNow([&] {
                AbortableTransfers abortable(stop_);
                return provider_.fetch(m);
            })});
            ++f.next;
        }
        if (!f.fetches.empty())
            return;
        finishOldestAck(); // every place is taken by an acknowledge
    }
}

FetchedDocument IntakeEngine::awaitDocument()
{
    InFlight& f = *flight_;
    std::future<FetchedDocument> document = std::move(f.fetches.front().document);
    f.fetches.pop_front();
    while (document.wait_for(kStopPoll) != std::future_status::ready) {
        if (stopRequested())
            f.abandon = true;
    }
    return document.get();
}

void IntakeEngine::rowDone()
{
    ++summary_.handled;
    emit progress(summary_.handled, summary_.total);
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
        document = awaitDocument();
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
            emit messageEnded(row, Outcome::Failed, false);
            rowDone();
            return true;
        }
        // the orders accepted before are acknowledged before the run stops
        finishAllAcks();
        recordQuietly(failed);
        ++summary_.failed;
        throw;
    }
    if (provider_.acknowledgeCanStopRun())
        finishAllAcks();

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
    } catch (const RunLockBusy&) {
        throw;
    } catch (const Error& e) {
        const QString text = rowErrorText(e);
        JournalEntry refused = entry(Outcome::Refused);
        refused.document = document.raw;
        refused.errorText = text;
        recordQuietly(refused);
        ++summary_.refused;
        emit rowText(row, text);
        emit messageEnded(row, Outcome::Refused, false);
        rowDone();
        return true;
    }

    const QString text = earlier ? provider_.alreadyAcceptedText(result) : provider_.acceptedText(result);
    ++(earlier ? summary_.alreadyAccepted : summary_.accepted);
    emit rowText(row, text);
    acknowledge(row, message, std::move(document), text, entryId, earlier);
    return true;
}

void IntakeEngine::acknowledge(int row, const IntakeMessage& message, FetchedDocument document,
                               const QString& rowText, qint64 entryId, const std::optional<AcceptedOrder>& earlier)
{
    InFlight& f = *flight_;
    std::future<AckResult> result = f.pool ? f.pool->acknowledge(message, std::move(document), rowText)
                                           : madeNow([&] { return provider_.acknowledge(message, document, rowText); });
    f.acks.push_back({row, entryId, earlier, std::move(result)});
    finishReadyAcks();
}

void IntakeEngine::finishOldestAck()
{
    InFlight::Ack a = std::move(flight_->acks.front());
    flight_->acks.pop_front();
    AckResult ack;
    try {
        ack = a.result.get();
    } catch (const Error& e) {
        setAckQuietly(a.entryId, AckState::Failed, e.message());
        emit messageEnded(a.row, a.earlier ? Outcome::AlreadyAccepted : Outcome::Accepted, false);
        throw;
    }
    setAckQuietly(a.entryId, ack.acknowledged ? AckState::Done : AckState::Failed, ack.error);
    if (a.earlier && ack.acknowledged)
        setAckQuietly(a.earlier->entryId, AckState::Done, {});
    emit rowText(a.row, ack.rowText);
    emit messageEnded(a.row, a.earlier ? Outcome::AlreadyAccepted : Outcome::Accepted, ack.acknowledged);
    rowDone();
}

void IntakeEngine::finishReadyAcks()
{
    while (!flight_->acks.empty() &&
           flight_->acks.front().result.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        finishOldestAck();
}

void IntakeEngine::finishAllAcks()
{
    while (!flight_->acks.empty())
        finishOldestAck();
}

void IntakeEngine::finishAllAcksAfterFailure()
{
    while (!flight_->acks.empty()) {
        try {
            finishOldestAck();
        } catch (const std::exception& e) {
            // the run already fails with an earlier error, which the operator sees
            qWarning("intake: an acknowledge failed as the run ended: %s", e.what());
        }
    }
}

} // namespace zorel::intake
