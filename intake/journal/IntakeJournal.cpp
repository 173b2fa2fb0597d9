#include "IntakeJournal.h"
#include "DbQuery.h"
#include "Error.h"
#include "JournalSchema.h"
#include "JournalSql.h"
#include "RunBusy.h"
#include "RunLease.h"
#include "UserAction.h"

#include <QCryptographicHash>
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

std::optional<AcceptedOrder> IntakeJournal::findAccepted(const QString& messageId)
{
    if (!available_)
        return std::nullopt;
    DbQuery q = runSql(db_,
                       QStringLiteral("select id, order_date, order_type, order_number, ack_state from zorel.intake_journal "
                                      "where provider = :provider and message_id = :message and outcome = 'accepted'"),
                       {{QStringLiteral("provider"), providerKey(who_.provider)}, {QStringLiteral("message"), messageId}});
    if (q.isEmpty())
        return std::nullopt;
    return AcceptedOrder{q.value(QStringLiteral("id")).toLongLong(), q.value(QStringLiteral("order_date")).toDate(),
                         q.asString(QStringLiteral("order_type")), q.asString(QStringLiteral("order_number")),
                         ackStateFromKey(q.asString(QStringLiteral("ack_state")))};
}

QHash<QString, AcceptedOrder> IntakeJournal::findAcceptedAmong(const QStringList& messageIds)
{
    QHash<QString, AcceptedOrder> found;
    if (!available_ || messageIds.isEmpty())
        return found;
    // the identifiers travel as one JSON array parameter
    DbQuery q = runSql(db_,
                       QStringLiteral("select message_id, id, order_date, order_type, order_number, ack_state "
                                      "from zorel.intake_journal where provider = :provider and outcome = 'accepted' "
                                      "and message_id = any(array(select jsonb_array_elements_text(:ids::jsonb)))"),
                       {{QStringLiteral("provider"), providerKey(who_.provider)},
                        {QStringLiteral("ids"),
                         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(messageIds)).toJson(QJsonDocument::Compact))}});
    for (q.first(); !q.eof(); q.next())
        found.insert(q.asString(QStringLiteral("message_id")),
                     AcceptedOrder{q.value(QStringLiteral("id")).toLongLong(), q.value(QStringLiteral("order_date")).toDate(),
                                   q.asString(QStringLiteral("order_type")), q.asString(QStringLiteral("order_number")),
                                   ackStateFromKey(q.asString(QStringLiteral("ack_state")))});
    return found;
}

qint64 IntakeJournal::record(const JournalEntry& entry)
{
    if (!available_)
        return 0;
    QVariant document;
    QVariant md5;
    if (entry.document) {
        document = *entry.document;
        md5 = QString::fromLatin1(QCryptographicHash::hash(*entry.document, QCryptographicHash::Md5).toHex());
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
    // jsonb, so that other types or missing columns never stop the journal row; a row is
    // journaled even when the procedure returns none. The lease check raises rather than
    // filters: the journal row's insert always reads it, so the statement, the procedure's
    // work included, fails as a whole whenever the run no longer holds the lease.
    ProcedureCall wrapped = call;
    wrapped.sql = QStringLiteral(
        "with lease as (select %2 as held),\n"
        "p as (%1),\n"
        "j as (insert into zorel.intake_journal (run_id, provider, message_id, document_type, operator_code, host_name,"
        " unattended, document, document_md5, outcome, order_date, order_type, order_number, ack_state, ack_at)"
        " select :zorelRun, :zorelProvider, :zorelMessage, :zorelType, :zorelOperator, :zorelHost, :zorelUnattended,"
        " :zorelDocument, :zorelMd5, 'accepted',"
        " case when to_jsonb(p) ->> 'pdatadoc' ~ '^\\d{4}-\\d{2}-\\d{2}' then left(to_jsonb(p) ->> 'pdatadoc', 10)::date end,"
        " to_jsonb(p) ->> 'ptipdoc', to_jsonb(p) ->> 'pnrdoc', 'pending', now()"
        " from lease left join p on lease.held returning id)\n"
        "select p.*, j.id as zorel_journal_id from j left join p on true")
                      .arg(call.sql, lease_ ? RunLease::fencingSql() : QStringLiteral("true"));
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
    q.setParam(QStringLiteral("zorelMd5"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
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
