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

IntakeJournal::IntakeJournal(DbConnection& db, RunIdentity who) : db_(db), who_(std::move(who)) {}

bool IntakeJournal::open()
{
    if (!UserAction::active())
        throw Error(QStringLiteral("The intake journal opens inside a user action"));
    available_ = JournalSchema(db_).ensure();
    return available_;
}

void IntakeJournal::beginRun(qint64 leaseRunId)
{
    if (!available_)
        return;
    DbQuery q = runSql(db_,
                       QStringLiteral("insert into zorel.intake_run (id, provider, operator_code, host_name, unattended, backend_pid) "
                                      "values (coalesce(:id::int8, nextval('zorel.intake_run_id_seq')), :provider, :operator,"
                                      "  :host, :unattended, pg_backend_pid()) returning id"),
                       {{QStringLiteral("id"), leaseRunId ? QVariant(leaseRunId) : QVariant()},
                        {QStringLiteral("provider"), providerKey(who_.provider)},
                        {QStringLiteral("operator"), orNull(who_.operatorCode)},
                        {QStringLiteral("host"), orNull(who_.hostName)},
                        {QStringLiteral("unattended"), who_.unattended}});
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
    for (q.first(); !q.eof(); q.next())
        found.insert(q.asString(QStringLiteral("message_id")), acceptedOrder(q));
    return found;
}

bool IntakeJournal::takenByAnotherRun(const QString& messageId, bool acknowledged)
{
    if (!available_ || runId_ == 0)
        return false;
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
    if (entry.document) {
        document = *entry.document;
        md5 = documentMd5(*entry.document);
    }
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

DbQuery procedureQuery(const ProcedureCall& call, DbConnection& db, const QString& operatorCode,
                       const QString& document)
{
    DbQuery q(call.name, &db, {call.sql});
    q.declareFields(call.fields);
    q.setParam(QStringLiteral("pemitent"), operatorCode);
    q.setParam(QStringLiteral("pcmdc"), document);
    return q;
}

DbQuery IntakeJournal::acceptWithProcedure(const ProcedureCall& call, const QString& document,
                                           const JournalEntry& entry)
{
    // p is named twice, so the server runs the procedure once. Its outputs are read through
    // jsonb, so that other types or missing columns never stop the journal row; a procedure that
    // returns no row journals none. s makes the commit durable whatever the server's default
    // (a setting of this statement's transaction only, so it holds through a pooler too).
    // The lease check raises rather than filters, and the journal row's insert reads the
    // procedure's row through it (a lateral subquery kept apart by "offset 0"), so the check
    // runs first, whatever the procedure returns: the statement, the procedure's work included,
    // fails as a whole whenever the run no longer holds the lease.
    ProcedureCall wrapped = call;
    wrapped.sql = QStringLiteral(
        "with lease as (select %2 as held),\n"
        "p as (%1),\n"
        "s as (select set_config('synchronous_commit', case when current_setting('synchronous_commit')"
        " in ('on', 'remote_apply') then current_setting('synchronous_commit') else 'on' end, true)),\n"
        "j as (insert into zorel.intake_journal (run_id, provider, message_id, document_type, operator_code, host_name,"
        " unattended, document, document_md5, outcome, order_date, order_type, order_number, ack_state, ack_at,"
        " generation)"
        " select :zorelRun, :zorelProvider, :zorelMessage, :zorelType, :zorelOperator, :zorelHost, :zorelUnattended,"
        " :zorelDocument, :zorelMd5, 'accepted',"
        " case when to_jsonb(p) ->> 'pdatadoc' ~ '^\\d{4}-\\d{2}-\\d{2}' then left(to_jsonb(p) ->> 'pdatadoc', 10)::date end,"
        " to_jsonb(p) ->> 'ptipdoc', to_jsonb(p) ->> 'pnrdoc', 'pending', now(), :zorelGeneration::int4"
        " from lease cross join lateral (select * from p where lease.held offset 0) p cross join s returning id)\n"
        "select p.*, j.id as zorel_journal_id from j left join p on true")
                      .arg(call.sql, lease_ ? RunLease::fencingSql() : QStringLiteral("true"));
    // the order exists once the statement returned: its fields are checked by the caller, after
    wrapped.fields.clear();
    DbQuery q = procedureQuery(wrapped, db_, who_.operatorCode, document);
    const QByteArray bytes = entry.document.value_or(QByteArray());
    q.setParam(QStringLiteral("zorelRun"), runId_ ? QVariant(runId_) : QVariant());
    q.setParam(QStringLiteral("zorelProvider"), providerKey(who_.provider));
    q.setParam(QStringLiteral("zorelMessage"), entry.messageId);
    q.setParam(QStringLiteral("zorelType"), orNull(entry.documentType));
    q.setParam(QStringLiteral("zorelOperator"), orNull(who_.operatorCode));
    q.setParam(QStringLiteral("zorelHost"), orNull(who_.hostName));
    q.setParam(QStringLiteral("zorelUnattended"), who_.unattended);
    q.setParam(QStringLiteral("zorelDocument"), bytes);
    q.setParam(QStringLiteral("zorelMd5"), documentMd5(bytes));
    q.setParam(QStringLiteral("zorelGeneration"), entry.generation);
    if (lease_)
        lease_->bindFencing(q);
    try {
        q.refresh();
    } catch (const DbError& e) {
        if (!lease_ || e.sqlState() != kLeaseLostState)
            throw;
        lease_->markLost();
        throw RunLockBusy(busyMessage(who_.provider, lease_->holder()));
    }
    if (lease_)
        lease_->noteRenewed();
    q.first();
    return q;
}

void IntakeJournal::noteError(qint64 entryId, const QString& text)
{
    if (!available_)
        return;
    runSql(db_, QStringLiteral("update zorel.intake_journal set error_text = :error where id = :id"),
           {{QStringLiteral("error"), orNull(text)}, {QStringLiteral("id"), entryId}});
}

void IntakeJournal::setAckState(qint64 entryId, AckState state, const QString& error)
{
    if (!available_)
        return;
    const QString ack = ackStateKey(state);
    runSql(db_,
           QStringLiteral("update zorel.intake_journal set ack_state = :ack::text,"
                          "  ack_at = case when :ack::text is null then null else now() end, ack_error = :error "
                          "where id = :id"),
           {{QStringLiteral("ack"), ack.isNull() ? QVariant() : QVariant(ack)},
            {QStringLiteral("error"), orNull(error)},
            {QStringLiteral("id"), entryId}});
}

} // namespace zorel::intake
