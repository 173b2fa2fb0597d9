/*
 * Does the database work of the journaled floor: beginRun takes the provider's run lease, records
 * the run and refuses ids the journal already holds as accepted; accept runs the order procedure
 * and the journal entry in one prepared statement per document; acknowledged and endRun write the
 * acknowledge states. Each acknowledgement is held in pendingAck_ and written by the next accept's
 * statement or by endRun, so it costs no separate round trip. Calls must go beginRun, accept (and
 * acknowledged) per document, then endRun.
 */
#include "FloorJournal.h"
#include "FloorDb.h"
#include "FloorMd5.h"

#include <libpq-fe.h>
#include <stdexcept>

namespace zorel::bench {
namespace {

const std::string kDocumentType = "ORDERS";

// A text[] literal of the identifiers, each quoted.
std::string textArray(const std::vector<std::string>& items)
{
    // The items "a\"b" and "c" give {"a\"b","c"}: each item quoted, quotes and backslashes
    // escaped.
    std::string out = "{";
    for (const std::string& item : items) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (const char c : item) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

std::string field(const PGresult* r, const char* name)
{
    // Reads the first row only; accept calls it after checking there is exactly one.
    const int column = PQfnumber(r, name);
    if (column < 0)
        throw std::runtime_error(std::string("floor: no column ") + name);
    return PQgetvalue(r, 0, column);
}

} // namespace

FloorJournal::FloorJournal(FloorDb& db, const FloorJournalSetup& setup, std::string operatorCode)
    : db_(db), setup_(setup), operator_(std::move(operatorCode)), leaseSeconds_(std::to_string(setup.leaseSeconds))
{
    // $1 operator, $2 document text, $3 provider, $4 run, $5 lease seconds, $6 message id,
    // $7 document type, $8 host, $9 document bytes, $10 their MD5, $11 the acknowledge states
    // not written yet (the program's statement: the journal's functions, the procedure in a lateral
    // subquery after the lease check)
    acceptSql_ =
        "select p.*, zorel.journal_accepted($4::int8, $3, $6, $7, $1, $8, false, $9::bytea, $10, to_jsonb(p), 0)"
        " as zorel_journal_id\n"
        "from zorel.begin_acceptance($3, $4::int8, $5::int4, $11::jsonb) as started\n"
        "cross join lateral (select * from (SELECT * FROM " + setup.procedure + ") p where started offset 0) p";
}

void FloorJournal::beginRun(const std::vector<std::string>& messageIds)
{
    // The upsert takes the lease only when no run holds it or its hold has expired; otherwise it
    // returns no row and the run stops.
    FloorResult lease = db_.runOk(
        "insert into zorel.run_lease as l (provider, holder_run, operator_code, host_name, unattended,"
        "  taken_at, renewed_at, expires_at) "
        "values ($1, nextval('zorel.intake_run_id_seq'), $2, $3, false,"
        "  clock_timestamp(), clock_timestamp(), clock_timestamp() + make_interval(secs => $4::int4)) "
        "on conflict (provider) do update set holder_run = excluded.holder_run,"
        "  operator_code = excluded.operator_code, host_name = excluded.host_name,"
        "  unattended = excluded.unattended, taken_at = excluded.taken_at,"
        "  renewed_at = excluded.renewed_at, expires_at = excluded.expires_at "
        "  where l.holder_run is null or l.expires_at <= clock_timestamp() "
        "returning holder_run",
        {{setup_.provider}, {operator_}, {setup_.hostName}, {leaseSeconds_}});
    if (PQntuples(lease.get()) != 1)
        throw std::runtime_error("floor: the run lease is held by another run");
    // The run id comes from the sequence in the lease row and ties every journal row of the run
    // together.
    runId_ = PQgetvalue(lease.get(), 0, 0);

    db_.runOk("insert into zorel.intake_run (id, provider, operator_code, host_name, unattended, backend_pid) "
              "values ($1::int8, $2, $3, $4, false, pg_backend_pid())",
              {{runId_}, {setup_.provider}, {operator_}, {setup_.hostName}});

    const std::string ids = textArray(messageIds);
    FloorResult accepted = db_.runOk(
        "select distinct on (message_id) message_id, id, order_date, order_type, order_number, ack_state,"
        " document_md5, generation "
        "from zorel.intake_journal where provider = $1 and outcome = 'accepted' and message_id = any($2::text[]) "
        "order by message_id, generation desc",
        {{setup_.provider}, {ids}});
    // A message already accepted would be journaled twice, so the run refuses to start.
    if (PQntuples(accepted.get()) != 0)
        throw std::runtime_error("floor: the journal holds messages accepted before");
}

bool FloorJournal::accept(const std::string& messageId, const std::string& procedureText, std::string_view raw,
                          std::string& number, std::string& error, std::string& entryId)
{
    const std::string md5 = md5Hex(raw);
    // With pending entry 42 the states read [{"id":42,"state":"done","error":null}]; with none,
    // $11 goes as NULL.
    const std::string acks = pendingAck_.empty() ? std::string()
                                                 : "[{\"id\":" + pendingAck_ + ",\"state\":\"done\",\"error\":null}]";
    // Prepared once as "floor_accept"; the document bytes go as binary to the bytea cast.
    FloorResult r = db_.runPrepared("floor_accept", acceptSql_.c_str(), {{operator_},
                                                 {procedureText},
                                                 {setup_.provider},
                                                 {runId_},
                                                 {leaseSeconds_},
                                                 {messageId},
                                                 {kDocumentType},
                                                 {setup_.hostName},
                                                 {raw, true},
                                                 {md5},
                                                 {acks, false, acks.empty()}});
    // Any statement that ran has written the acknowledge states, even when it returned no row, so
    // the pending one is dropped.
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK)
        pendingAck_.clear();
    // One row means the procedure took the order and the journal recorded it; its id is what
    // acknowledged later receives.
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
        number = field(r.get(), "pnrdoc");
        entryId = field(r.get(), "zorel_journal_id");
        return true;
    }
    error = primaryMessage(r.get());
    // A refusal is journaled on its own, with the server's message and the document bytes and MD5.
    db_.runOk("insert into zorel.intake_journal (run_id, provider, message_id, document_type, operator_code, host_name,"
              " unattended, document, document_md5, outcome, error_text) "
              "values ($1::int8, $2, $3, $4, $5, $6, false, $7::bytea, $8, 'refused', $9)",
              {{runId_}, {setup_.provider}, {messageId}, {kDocumentType}, {operator_}, {setup_.hostName}, {raw, true},
               {md5}, {error}});
    return false;
}

// No database call here; the state waits in pendingAck_.
void FloorJournal::acknowledged(const std::string& entryId)
{
    // written by the next order's statement, or when the run ends
    pendingAck_ = entryId;
}

void FloorJournal::endRun(int handled)
{
    // The last acknowledgement has no next order to carry it, so it is written here.
    if (!pendingAck_.empty())
        db_.runOk("select zorel.set_ack_states($1::jsonb)",
                  {{"[{\"id\":" + pendingAck_ + ",\"state\":\"done\",\"error\":null}]"}});
    db_.runOk("update zorel.intake_run set ended_at = now(), messages_handled = $1::int4, stopped = false,"
              " failed = false where id = $2::int8",
              {{std::to_string(handled)}, {runId_}});
    // The lease is released only while this run still holds it, so a run that took it over after
    // expiry keeps it.
    db_.runOk("update zorel.run_lease set holder_run = null, expires_at = clock_timestamp() "
              "where provider = $1 and holder_run = $2::int8",
              {{setup_.provider}, {runId_}});
}

} // namespace zorel::bench
