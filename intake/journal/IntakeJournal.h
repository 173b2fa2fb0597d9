#pragma once

#include "DbQuery.h"
#include "IntakeJournalTypes.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

class RunLease;

// An order procedure's call: the query's name (its errors name it), its statement with the
// :pemitent and :pcmdc parameters, and the fields it declares.
struct ProcedureCall {
    QString name;
    QString sql;
    std::vector<FieldDef> fields;
};

// The procedure's query for this operator and document, ready to run.
DbQuery procedureQuery(const ProcedureCall& call, DbConnection& db, const QString& operatorCode,
                       const QString& document);

// The intake journal of one run in the company database: one row per attempt to take in a
// message, and the run's own row. Everything runs on the run's connection, inside a user
// action that keeps it open. While the journal is unavailable every call but open() does
// nothing (record and findAccepted then return 0 and nullopt).
class IntakeJournal {
public:
    IntakeJournal(DbConnection& db, RunIdentity who);
    ~IntakeJournal();

    // Applies the versioned migration when the schema is missing or older (serialised between
    // concurrent first runs). False when the database user may not create the schema or may not
    // use the one there: the journal is then off for this run. Any other error throws DbError.
    bool open();
    bool isAvailable() const { return available_; }
    const RunIdentity& identity() const { return who_; }

    // Registers this run (provider, operator, host, unattended, start), under the run id its
    // lease drew when there is one; endRun closes it (failed: the login, a provider or the
    // database stopped it).
    void beginRun(qint64 leaseRunId = 0);
    void endRun(int handled, bool stopped, bool failed = false);
    qint64 runId() const { return runId_; }

    // Clears the raw documents of rows older than keepDays days; the rows stay. A keepDays of
    // 0 or less keeps every document. Returns how many were cleared.
    int clearOldDocuments(int keepDays);

    // The latest accepted row of this provider and message id (its highest generation), if any.
    std::optional<AcceptedOrder> findAccepted(const QString& messageId);
    // The accepted rows of this provider among these message ids, by message id: one query
    // for a whole run's list.
    QHash<QString, AcceptedOrder> findAcceptedAmong(const QStringList& messageIds);

    // Whether a run other than this one took the message meanwhile: accepted it, or (acknowledged)
    // acknowledged it after this run started. One statement, read when the provider no longer
    // knows the message.
    bool takenByAnotherRun(const QString& messageId, bool acknowledged);

    // Inserts one attempt row inside whatever transaction is open on the connection; returns its
    // id. A second accepted row of one provider and message fails with the server's
    // unique-violation DbError (SQLSTATE 23505).
    qint64 record(const JournalEntry& entry);

    // Calls the order procedure with the run's operator and the document, and inserts the
    // entry as its "accepted" row (acknowledge pending, the entry's generation), in one
    // statement whose commit is durable: the order and the row commit together or not at all.
    // The entry's documentMd5, when set, is the document's (computed when empty). The same
    // statement writes the acknowledge states queued since the last one.
    // The query that comes back holds the procedure's row (its declared fields not checked: the
    // order exists by then) and the journal row's id as "zorel_journal_id"; the row's order
    // date, type and number are the procedure's pdatadoc, ptipdoc and pnrdoc. A procedure that
    // returns no row gives an empty query, and nothing is journaled.
    // With a lease to fence with, the same statement checks that this run still holds it (and
    // renews it): when another run took it over, nothing commits and RunLockBusy names that run.
    DbQuery acceptWithProcedure(const ProcedureCall& call, const QString& document, const JournalEntry& entry);
    // Sets a row's error text: why an accepted order's outputs could not be read.
    void noteError(qint64 entryId, const QString& text);

    // Sets a row's acknowledge state and its time (and the error text of a failed acknowledge).
    void setAckState(qint64 entryId, AckState state, const QString& error = {});
    // The same, written by the next acceptance statement, or by flushAckStates(): an order costs
    // one statement, not two. A later state of the same row replaces one still queued.
    void queueAckState(qint64 entryId, AckState state, const QString& error = {});
    // Writes the queued acknowledge states in one statement. When it fails they stay queued.
    void flushAckStates();
    int queuedAckStates() const { return int(queuedAcks_.size()); }

    // The run's lease, which every acceptance checks from now on.
    void fenceWith(RunLease* lease) { lease_ = lease; }

private:
    struct AckWrite {
        qint64 entryId;
        AckState state;
        QString error;
    };
    // The queued states as the JSON array zorel.set_ack_states() reads; NULL when none.
    QVariant queuedAcksJson() const;
    // The acceptance statement of this procedure, made once and run for every order.
    DbQuery& acceptance(const ProcedureCall& call);

    DbConnection& db_;
    RunIdentity who_;
    bool available_ = false;
    qint64 runId_ = 0;
    RunLease* lease_ = nullptr;
    QList<AckWrite> queuedAcks_;
    std::unique_ptr<DbQuery> acceptance_;
    QString acceptanceOf_; // the procedure's SQL that acceptance_ was made for
};

} // namespace zorel::intake
