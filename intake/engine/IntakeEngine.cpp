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

// Whether the statement may have reached the server and its reply was lost with the connection:
// then nobody knows whether it committed.
bool replyLost(const DbError& e, const DbConnection& db, bool wasOpen, int opensBefore)
{
    const bool sent = wasOpen || db.openCount() > opensBefore;
    return sent && (!db.isOpen() || e.sqlState().startsWith(u"08"));
}

} // namespace

QString unreadableOutputsText(const QString& error, const QString& acceptedText)
{
    return QStringLiteral("Rezultatul procedurii nu a putut fi citit (") + error + QStringLiteral("); ") + acceptedText;
}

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
            journal_->flushAckStates();
        } catch (const Error& e) {
            journalFailed(e, journal_->queuedAckStates());
        }
        try {
            journal_->endRun(summary_.handled, stopped, failed);
        } catch (const Error& e) {
            journalFailed(e);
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

void IntakeEngine::journalFailed(const Error& e, int rows)
{
    journalFailures_ += rows;
    qWarning("intake journal: %s", qUtf8Printable(e.message()));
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
        journalFailed(e);
    }
}

void IntakeEngine::queueAckState(qint64 entryId, AckState state, const QString& error)
{
    // written by the next acceptance statement, or when the run ends
    if (summary_.journal && entryId != 0)
        journal_->queueAckState(entryId, state, error);
}

struct IntakeEngine::InFlight {
    struct Fetch {
        int row;
        std::future<FetchedDocument> document;
    };
    struct Ack {
        int row;
        QString messageId;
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

namespace {

JournalEntry entryOf(const IntakeMessage& message, Outcome outcome)
{
    JournalEntry e;
    e.messageId = message.id;
    e.documentType = message.type;
    e.outcome = outcome;
    return e;
}

} // namespace

// How the database took one message.
struct IntakeEngine::Taking {
    Outcome outcome = Outcome::Refused;
    std::optional<AcceptedOrder> earlier; // accepted by an earlier run (or by a run racing this one)
    ProcedureResult result;
    qint64 entryId = 0;
    QString text;  // the row's text
    QString error; // for the journal, where it differs from the row's text
};

bool IntakeEngine::handle(int row, const IntakeMessage& message)
{
    FetchedDocument document;
    try {
        document = awaitDocument();
    } catch (const Error& e) {
        if (stopRequested())
            return false; // abandoned in flight: nothing was processed
        JournalEntry failed = entryOf(message, Outcome::Failed);
        failed.errorText = rowErrorText(e);
        // every body received is kept, also one that could not be read
        const auto* rowFailure = dynamic_cast<const RowFailure*>(&e);
        const auto* unreadable = dynamic_cast<const UnreadableDocument*>(&e);
        const QByteArray raw = rowFailure ? rowFailure->raw() : unreadable ? unreadable->raw() : QByteArray();
        if (!raw.isEmpty())
            failed.document = raw;
        const auto* status = dynamic_cast<const ProviderStatusError*>(&e);
        if (status && takenElsewhere(status->status(), message.id, false)) {
            failed.errorText = kTakenElsewhereText;
            recordQuietly(failed);
            ++summary_.elsewhere;
            emit rowText(row, kTakenElsewhereText);
            emit messageEnded(row, Outcome::Failed, false);
            rowDone();
            return true;
        }
        if (rowFailure) {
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

    Taking t;
    try {
        ensureLock();
        t = take(message, document);
    } catch (const RunLockBusy&) {
        throw;
    } catch (const Error& e) {
        t.outcome = Outcome::Refused;
        t.text = rowErrorText(e);
    }
    if (t.outcome != Outcome::Accepted && t.outcome != Outcome::AlreadyAccepted) {
        endUnacknowledged(row, message, document, t);
        return true;
    }
    ++(t.earlier ? summary_.alreadyAccepted : summary_.accepted);
    emit rowText(row, t.text);
    acknowledge(row, message, std::move(document), t.text, t.entryId, t.earlier);
    return true;
}

IntakeEngine::Taking IntakeEngine::take(const IntakeMessage& message, const FetchedDocument& document)
{
    const QString md5 = documentMd5(document.raw);
    // a message listed twice in one run is the same message both times
    const auto otherContent = [&](const AcceptedOrder& earlier) {
        return !acceptedNow_.contains(message.id) && !earlier.documentMd5.isEmpty() && earlier.documentMd5 != md5;
    };
    Taking t;
    if (const auto known = accepted_.constFind(message.id); known != accepted_.constEnd())
        t.earlier = *known;
    int generation = 0;
    if (t.earlier && otherContent(*t.earlier) && options_.takeAsNew.value(message.id) == md5) {
        generation = t.earlier->generation + 1;
        t.earlier.reset();
    }
    if (!t.earlier) {
        const bool wasOpen = db_.isOpen();
        const int opens = db_.openCount();
        try {
            return acceptNow(message, document, md5, generation);
        } catch (const DbError& e) {
            // a run that raced past the lock accepted it first; this run's order was rolled back
            if (summary_.journal && e.sqlState() == kUniqueViolation && (t.earlier = journal_->findAccepted(message.id))) {
                // compared with what the other run accepted, below
            } else if (replyLost(e, db_, wasOpen, opens)) {
                t.outcome = Outcome::Unknown;
                t.error = rowErrorText(e);
                t.text = kReplyLostText + t.error;
                return t;
            } else {
                throw;
            }
        }
    }
    if (otherContent(*t.earlier)) {
        t.outcome = Outcome::Conflict;
        t.text = kConflictText;
        return t;
    }
    t.outcome = Outcome::AlreadyAccepted;
    t.result = {t.earlier->orderDate, t.earlier->orderType, t.earlier->orderNumber};
    JournalEntry again = entryOf(message, Outcome::AlreadyAccepted);
    again.document = document.raw;
    again.documentMd5 = md5;
    again.orderDate = t.result.date;
    again.orderType = t.result.type;
    again.orderNumber = t.result.number;
    again.ack = AckState::Pending;
    t.entryId = journal_->record(again);
    t.text = provider_.alreadyAcceptedText(t.result);
    return t;
}

IntakeEngine::Taking IntakeEngine::acceptNow(const IntakeMessage& message, const FetchedDocument& document,
                                             const QString& md5, int generation)
{
    Taking t;
    const ProcedureCall call = provider_.procedure();
    DbQuery q = [&] {
        if (summary_.journal) {
            // the order and its "accepted" row exist together or not at all
            JournalEntry accepted = entryOf(message, Outcome::Accepted);
            accepted.document = document.raw;
            accepted.documentMd5 = md5;
            accepted.generation = generation;
            return journal_->acceptWithProcedure(call, document.text, accepted);
        }
        ProcedureCall unchecked = call;
        unchecked.fields.clear();
        DbQuery plain = procedureQuery(unchecked, db_, who_.operatorCode, document.text);
        plain.refresh();
        plain.first();
        return plain;
    }();
    if (q.isEmpty()) {
        t.text = kNoProcedureRowText;
        return t;
    }
    // From here the order exists: whatever reading its outputs meets goes into its row.
    t.outcome = Outcome::Accepted;
    if (summary_.journal)
        t.entryId = q.value(QStringLiteral("zorel_journal_id")).toLongLong();
    try {
        q.checkFields(call.fields);
        t.result = provider_.readProcedure(q);
        t.text = provider_.acceptedText(t.result);
    } catch (const Error& e) {
        t.result = {};
        t.error = rowErrorText(e);
        t.text = unreadableOutputsText(t.error, provider_.acceptedText(t.result));
        if (summary_.journal) {
            try {
                journal_->noteError(t.entryId, t.error);
            } catch (const Error& noted) {
                journalFailed(noted);
            }
        }
    }
    // the list may name it again
    accepted_.insert(message.id, {t.entryId, t.result.date, t.result.type, t.result.number, AckState::Pending,
                                  md5, generation});
    acceptedNow_.insert(message.id);
    return t;
}

void IntakeEngine::endUnacknowledged(int row, const IntakeMessage& message, const FetchedDocument& document,
                                     const Taking& t)
{
    JournalEntry entry = entryOf(message, t.outcome);
    entry.document = document.raw;
    entry.errorText = t.error.isEmpty() ? t.text : t.error;
    if (t.earlier) {
        // the order the message was taken as before
        entry.orderDate = t.earlier->orderDate;
        entry.orderType = t.earlier->orderType;
        entry.orderNumber = t.earlier->orderNumber;
    }
    recordQuietly(entry);
    ++(t.outcome == Outcome::Conflict ? summary_.conflicts
       : t.outcome == Outcome::Unknown ? summary_.unknown
                                        : summary_.refused);
    emit rowText(row, t.text);
    emit messageEnded(row, t.outcome, false);
    rowDone();
}

void IntakeEngine::acknowledge(int row, const IntakeMessage& message, FetchedDocument document,
                               const QString& rowText, qint64 entryId, const std::optional<AcceptedOrder>& earlier)
{
    InFlight& f = *flight_;
    std::future<AckResult> result = f.pool ? f.pool->acknowledge(message, std::move(document), rowText)
                                           : madeNow([&] { return provider_.acknowledge(message, document, rowText); });
    f.acks.push_back({row, message.id, entryId, earlier, std::move(result)});
    finishReadyAcks();
}

void IntakeEngine::finishOldestAck()
{
    InFlight::Ack a = std::move(flight_->acks.front());
    flight_->acks.pop_front();
    const Outcome outcome = a.earlier ? Outcome::AlreadyAccepted : Outcome::Accepted;
    AckResult ack;
    bool elsewhere = false;
    try {
        ack = a.result.get();
        elsewhere = !ack.acknowledged && takenElsewhere(ack.status, a.messageId, true);
    } catch (const Error& e) {
        const auto* status = dynamic_cast<const ProviderStatusError*>(&e);
        if (!status || !takenElsewhere(status->status(), a.messageId, true)) {
            queueAckState(a.entryId, AckState::Failed, e.message());
            // the run stops on this row, as it would have with one request after another
            flight_->lastStarted = a.row;
            emit messageEnded(a.row, outcome, false);
            throw;
        }
        elsewhere = true;
    }
    if (elsewhere) {
        // another run acknowledged it: the provider holds it no more, as if this run had
        queueAckState(a.entryId, AckState::Done, {});
        emit rowText(a.row, kTakenElsewhereText);
        emit messageEnded(a.row, outcome, true);
        rowDone();
        return;
    }
    queueAckState(a.entryId, ack.acknowledged ? AckState::Done : AckState::Failed, ack.error);
    if (a.earlier && ack.acknowledged)
        queueAckState(a.earlier->entryId, AckState::Done, {});
    emit rowText(a.row, ack.rowText);
    emit messageEnded(a.row, outcome, ack.acknowledged);
    rowDone();
}

bool IntakeEngine::takenElsewhere(int status, const QString& messageId, bool acknowledged)
{
    if (status != 404 || !summary_.journal)
        return false;
    try {
        return journal_->takenByAnotherRun(messageId, acknowledged);
    } catch (const Error& e) {
        // the provider's answer stands as it is
        journalFailed(e);
        return false;
    }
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
