/*
 * Keeps one run's intake journal in the zorel tables on the run's own connection, and runs each
 * order procedure together with its journal row in a single statement. open() must be called
 * inside a user action, and most methods then check available_, doing nothing when the schema
 * could not be ensured. beginRun sets runId_, which later rows, endRun and takenByAnotherRun use;
 * while it is 0, rows are written with a NULL run. Acknowledge states wait in queuedAcks_ until
 * flushAckStates or the next acceptance statement writes them. The acceptance statement is built
 * once per procedure SQL and cached in acceptance_.
 */
#include "IntakeJournal.h"
#include "DbQuery.h"
#include "Error.h"
#include "JournalSchema.h"
#include "JournalSql.h"
#include "RunBusy.h"
#include "RunLease.h"
#include "UserAction.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zorel::intake {
namespace {

// Empty texts and invalid dates go in as NULL.
QVariant orNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant orNull(const QDate& date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

} // namespace

// db_ is a reference, so the connection must outlive the journal.
IntakeJournal::IntakeJournal(DbConnection& db, RunIdentity who) : db_(db), who_(std::move(who)) {}

IntakeJournal::~IntakeJournal() = default;

bool IntakeJournal::open()
{
    // The check comes before any schema work, and available_ stays false when it throws.
    if (!UserAction::active())
        throw Error(QStringLiteral("The intake journal opens inside a user action"));
    // A false result from ensure() switches off every later call that tests available_.
    available_ = JournalSchema(db_).ensure();
    return available_;
}

void IntakeJournal::beginRun(qint64 leaseRunId)
{
    if (!available_)
        return;
    // A leaseRunId of 0 binds NULL, so coalesce draws a fresh id from the sequence. A nonzero id
    // is stored as given, so the run row and the lease share it. pg_backend_pid() records this
    // connection's server process.
    DbQuery q = runSql(db_,
                       QStringLiteral("insert into zorel.intake_run (id, provider, operator_code, host_name, unattended, backend_pid) "
                                      "values (coalesce(:id::int8, nextval('zorel.intake_run_id_seq')), :provider, :operator,"
                                      "  :host, :unattended, pg_backend_pid()) returning id"),
                       {{QStringLiteral("id"), leaseRunId ? QVariant(leaseRunId) : QVariant()},
                        {QStringLiteral("provider"), providerKey(who_.provider)},
                        {QStringLiteral("operator"), orNull(who_.operatorCode)},
                        {QStringLiteral("host"), orNull(who_.hostName)},
                        {QStringLiteral("unattended"), who_.unattended}});
    // runId_ stays 0 until this point, and endRun and takenByAnotherRun return early while it is
    // 0.
    runId_ = q.value(QStringLiteral("id")).toLongLong();
}

void IntakeJournal::endRun(int handled, bool stopped, bool failed)
{
    if (!available_ || runId_ == 0)
        return;
    runSql(db_,
           QStringLiteral("update zorel.intake_run set ended_at = now(), messages_handled = :handled, stopped = :stopped, "
                          "failed = :failed where id = :id"),
           {{QStringLiteral("handled"), handled},
            {QStringLiteral("stopped"), stopped},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("id"), runId_}});
}

int IntakeJournal::clearOldDocuments(int keepDays)
{
    if (!available_ || keepDays <= 0)
        return 0;
    // The CTE lets one statement report how many rows it updated. Rows whose document is already
    // null are skipped, so a repeat clears 0. Example: with keepDays 30, documents received more
    // than 30 days before now() are nulled, while document_md5 stays.
    DbQuery q = runSql(db_,
                       QStringLiteral("with cleared as ("
                                      "  update zorel.intake_journal set document = null"
                                      "  where document is not null and received_at < now() - make_interval(days => :days::int4)"
                                      "  returning 1) "
                                      "select count(*) as cleared from cleared"),
                       {{QStringLiteral("days"), keepDays}});
    return q.value(QStringLiteral("cleared")).toInt();
}

namespace {

// A message's latest acceptance: an operator may have taken a conflicting document in as a new one.
const QString kAcceptedColumns = QStringLiteral(
    "distinct on (message_id) message_id, id, order_date, order_type, order_number, ack_state, document_md5, generation "
    "from zorel.intake_journal where provider = :provider and outcome = 'accepted' ");

// Reads the current row only. Any ack_state other than the three keys, NULL included, becomes
// AckState::None.
AcceptedOrder acceptedOrder(const DbQuery& q)
{
    return AcceptedOrder{q.value(QStringLiteral("id")).toLongLong(),
                         q.value(QStringLiteral("order_date")).toDate(),
                         q.asString(QStringLiteral("order_type")),
                         q.asString(QStringLiteral("order_number")),
                         ackStateFromKey(q.asString(QStringLiteral("ack_state"))),
                         q.asString(QStringLiteral("document_md5")),
                         q.value(QStringLiteral("generation")).toInt()};
}

} // namespace

std::optional<AcceptedOrder> IntakeJournal::findAccepted(const QString& messageId)
{
    if (!available_)
        return std::nullopt;
    // kAcceptedColumns ends inside the where clause, so the tail starts with "and". distinct on
    // (message_id), ordered by generation desc, keeps one row per message: with generations 0 and
    // 1, the row with 1.
    DbQuery q = runSql(db_,
                       QStringLiteral("select ") + kAcceptedColumns +
                           QStringLiteral("and message_id = :message order by message_id, generation desc"),
                       {{QStringLiteral("provider"), providerKey(who_.provider)}, {QStringLiteral("message"), messageId}});
    if (q.isEmpty())
        return std::nullopt;
    return acceptedOrder(q);
}

QHash<QString, AcceptedOrder> IntakeJournal::findAcceptedAmong(const QStringList& messageIds)
{
    QHash<QString, AcceptedOrder> found;
    // An empty list returns an empty hash without a statement.
    if (!available_ || messageIds.isEmpty())
        return found;
    // the identifiers travel as one JSON array parameter
    DbQuery q = runSql(db_,
                       QStringLiteral("select ") + kAcceptedColumns +
                           QStringLiteral("and message_id = any(array(select jsonb_array_elements_text(:ids::jsonb))) "
                                          "order by message_id, generation desc"),
                       {{QStringLiteral("provider"), providerKey(who_.provider)},
                        {QStringLiteral("ids"),
                         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(messageIds)).toJson(QJsonDocument::Compact))}});
    // distinct on gives each message one row, so no insert overwrites another.
    for (q.first(); !q.eof(); q.next())
        found.insert(q.asString(QStringLiteral("message_id")), acceptedOrder(q));
    return found;
}

bool IntakeJournal::takenByAnotherRun(const QString& messageId, bool acknowledged)
{
    // Without a run row there is no start time to compare against, so the answer is false.
    if (!available_ || runId_ == 0)
        return false;
    // "is distinct from" also matches rows whose run_id is NULL, so rows recorded without a run
    // count as another run's.
    DbQuery q = runSql(
        db_,
        QStringLiteral(
            "select exists (select 1 from zorel.intake_journal"
            "  where provider = :provider and message_id = :message and run_id is distinct from :run::int8"
            "    and case when :acknowledged::bool"
            "      then outcome in ('accepted', 'already_accepted') and ack_state = 'done'"
            "        and ack_at >= (select started_at from zorel.intake_run where id = :run::int8)"
            "      else outcome = 'accepted' end) as taken"),
        {{QStringLiteral("provider"), providerKey(who_.provider)},
         {QStringLiteral("message"), messageId},
         {QStringLiteral("run"), runId_},
         {QStringLiteral("acknowledged"), acknowledged}});
    return q.value(QStringLiteral("taken")).toBool();
}

qint64 IntakeJournal::record(const JournalEntry& entry)
{
    if (!available_)
        return 0;
    QVariant document;
    QVariant md5;
    // Without a document, both document and md5 are bound as NULL, even when entry.documentMd5 is
    // set. With one, an empty documentMd5 is computed here.
    if (entry.document) {
        document = *entry.document;
        md5 = entry.documentMd5.isEmpty() ? documentMd5(*entry.document) : entry.documentMd5;
    }
    // None gives a null string, bound as NULL below. The case expression then leaves ack_at NULL,
    // and any other state stamps it with now().
    const QString ack = ackStateKey(entry.ack);
    DbQuery q = runSql(
        db_,
        QStringLiteral(
            "insert into zorel.intake_journal (run_id, provider, message_id, document_type, operator_code, host_name,"
            "  unattended, document, document_md5, outcome, order_date, order_type, order_number, error_text,"
            "  ack_state, ack_at, ack_error) "
            "values (:run, :provider, :message, :type, :operator, :host, :unattended, :document, :md5,"
            "  :outcome, :orderDate, :orderType, :orderNumber, :error, :ack::text,"
            "  case when :ack::text is null then null else now() end, :ackError) "
            "returning id"),
        {{QStringLiteral("run"), runId_ ? QVariant(runId_) : QVariant()},
         {QStringLiteral("provider"), providerKey(who_.provider)},
         {QStringLiteral("message"), entry.messageId},
         {QStringLiteral("type"), orNull(entry.documentType)},
         {QStringLiteral("operator"), orNull(who_.operatorCode)},
         {QStringLiteral("host"), orNull(who_.hostName)},
         {QStringLiteral("unattended"), who_.unattended},
         {QStringLiteral("document"), document},
         {QStringLiteral("md5"), md5},
         {QStringLiteral("outcome"), outcomeKey(entry.outcome)},
         {QStringLiteral("orderDate"), orNull(entry.orderDate)},
         {QStringLiteral("orderType"), orNull(entry.orderType)},
         {QStringLiteral("orderNumber"), orNull(entry.orderNumber)},
         {QStringLiteral("error"), orNull(entry.errorText)},
         {QStringLiteral("ack"), ack.isNull() ? QVariant() : QVariant(ack)},
         {QStringLiteral("ackError"), orNull(entry.ackError)}});
    return q.value(QStringLiteral("id")).toLongLong();
}

// Binds the operator as pemitent and the document as pcmdc. acceptance() passes no fields and an
// empty document, and pcmdc is bound again for every order.
DbQuery procedureQuery(const ProcedureCall& call, DbConnection& db, const QString& operatorCode,
                       const QString& document)
{
    DbQuery q(call.name, &db, {call.sql});
    q.declareFields(call.fields);
    q.setParam(QStringLiteral("pemitent"), operatorCode);
    q.setParam(QStringLiteral("pcmdc"), document);
    return q;
}

DbQuery& IntakeJournal::acceptance(const ProcedureCall& call)
{
    // A call with different procedure SQL rebuilds the statement, and the unique_ptr frees the
    // previous one.
    if (acceptance_ && acceptanceOf_ == call.sql)
        return *acceptance_;
    // zorel.begin_acceptance checks and renews the lease, writes the queued acknowledge states
    // and makes the commit durable; the procedure's row reaches zorel.journal_accepted, which
    // inserts the accepted row, as jsonb, so that other types or missing columns never stop it.
    // The procedure runs in a lateral subquery that depends on begin_acceptance (kept apart by
    // "offset 0"), so that function runs first, whatever the procedure returns: the statement,
    // the procedure's work included, fails as a whole whenever the run no longer holds the
    // lease. A procedure that returns no row journals none. Both functions keep their plans in
    // the server process, which a pooler does not change: the statement itself is small to plan.
    const QString sql = QStringLiteral(
        "select p.*, zorel.journal_accepted(:zorelRun::int8, :zorelProvider, :zorelMessage, :zorelType,"
        " :zorelOperator, :zorelHost, :zorelUnattended, :zorelDocument, :zorelMd5, to_jsonb(p),"
        " :zorelGeneration::int4) as zorel_journal_id\n"
        "from zorel.begin_acceptance(:zorelLeaseProvider, :zorelLeaseRun::int8, :zorelLeaseSeconds::int4,"
        " :zorelAcks::jsonb) as started\n"
        "cross join lateral (select * from (%1) p where started offset 0) p")
                            .arg(call.sql);
    // the order exists once the statement returned: its fields are checked by the caller, after
    acceptance_ = std::make_unique<DbQuery>(procedureQuery({call.name, sql, {}}, db_, who_.operatorCode, QString()));
    // Remembered so the next call can compare against it.
    acceptanceOf_ = call.sql;
    acceptance_->setPrepared(true);
    // These parameters depend only on who_, which nothing here changes after construction, so they
    // are bound once. The per-order ones are bound in acceptWithProcedure.
    acceptance_->setParam(QStringLiteral("zorelProvider"), providerKey(who_.provider));
    acceptance_->setParam(QStringLiteral("zorelOperator"), orNull(who_.operatorCode));
    acceptance_->setParam(QStringLiteral("zorelHost"), orNull(who_.hostName));
    acceptance_->setParam(QStringLiteral("zorelUnattended"), who_.unattended);
    return *acceptance_;
}

DbQuery IntakeJournal::acceptWithProcedure(const ProcedureCall& call, const QString& document,
                                           const JournalEntry& entry)
{
    DbQuery& q = acceptance(call);
    // A missing document is bound as empty bytes, unlike record(), and with no given hash its md5
    // is that of the empty bytes.
    const QByteArray bytes = entry.document.value_or(QByteArray());
    q.setParam(QStringLiteral("pcmdc"), document);
    // Without a run row the journal row's run is NULL.
    q.setParam(QStringLiteral("zorelRun"), runId_ ? QVariant(runId_) : QVariant());
    q.setParam(QStringLiteral("zorelMessage"), entry.messageId);
    q.setParam(QStringLiteral("zorelType"), orNull(entry.documentType));
    q.setParam(QStringLiteral("zorelDocument"), bytes);
    q.setParam(QStringLiteral("zorelMd5"), entry.documentMd5.isEmpty() ? documentMd5(bytes) : entry.documentMd5);
    q.setParam(QStringLiteral("zorelGeneration"), entry.generation);
    // without a lease its parameters stay NULL, and begin_acceptance checks none
    if (lease_)
        lease_->bindFencing(q);
    // The JSON is built before the statement runs. The queue is cleared only once the statement
    // succeeds.
    q.setParam(QStringLiteral("zorelAcks"), queuedAcksJson());
    try {
        q.refresh();
    } catch (const DbError& e) {
        // the queued acknowledge states stay queued: the statement wrote nothing
        if (!lease_ || e.sqlState() != kLeaseLostState)
            throw;
        // Only the lease-lost SQLSTATE with a lease present becomes RunLockBusy. The lease is
        // marked lost first, and every other error is rethrown unchanged.
        lease_->markLost();
        throw RunLockBusy(busyMessage(who_.provider, lease_->holder()));
    }
    queuedAcks_.clear();
    if (lease_)
        lease_->noteRenewed();
    // The query is left on the procedure's first row, or empty when the procedure returned none.
    q.first();
    return q;
}

void IntakeJournal::noteError(qint64 entryId, const QString& text)
{
    if (!available_)
        return;
    // An empty text binds NULL and so clears error_text.
    runSql(db_, QStringLiteral("update zorel.intake_journal set error_text = :error where id = :id"),
           {{QStringLiteral("error"), orNull(text)}, {QStringLiteral("id"), entryId}});
}

void IntakeJournal::setAckState(qint64 entryId, AckState state, const QString& error)
{
    // Also writes every state queued earlier, in the same statement.
    queueAckState(entryId, state, error);
    flushAckStates();
}

void IntakeJournal::queueAckState(qint64 entryId, AckState state, const QString& error)
{
    if (!available_)
        return;
    // A second state for one entry replaces the first in place, so each entry appears at most once
    // in the JSON.
    for (AckWrite& queued : queuedAcks_) {
        if (queued.entryId == entryId) {
            queued = {entryId, state, error};
            return;
        }
    }
    queuedAcks_.append({entryId, state, error});
}

void IntakeJournal::flushAckStates()
{
    // With nothing queued no statement runs.
    if (!available_ || queuedAcks_.isEmpty())
        return;
    runSql(db_, QStringLiteral("select zorel.set_ack_states(:acks::jsonb) as changed"),
           {{QStringLiteral("acks"), queuedAcksJson()}});
    // Reached only when runSql returns, so a throw leaves the queue intact.
    queuedAcks_.clear();
}

namespace {

// A JSON string literal of the text.
QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out + u'"';
}

} // namespace

QVariant IntakeJournal::queuedAcksJson() const
{
    // Binds NULL when nothing is queued.
    if (queuedAcks_.isEmpty())
        return {};
    // written out by hand: it goes with every order
    QString acks = QStringLiteral("[");
    for (const AckWrite& a : queuedAcks_) {
        const QString state = ackStateKey(a.state);
        // "[" alone has size 1, so a comma goes before every object but the first.
        if (acks.size() > 1)
            acks += u',';
        // Example: entry 42, Done, no error gives {"id":42,"state":"done","error":null}. A None
        // state is written as JSON null.
        acks += QStringLiteral("{\"id\":") + QString::number(a.entryId) + QStringLiteral(",\"state\":") +
                (state.isNull() ? QStringLiteral("null") : jsonString(state)) + QStringLiteral(",\"error\":") +
                (a.error.isEmpty() ? QStringLiteral("null") : jsonString(a.error)) + u'}';
    }
    return QString(acks + u']');
}

} // namespace zorel::intake
