#pragma once

#include "IntakeJournalTypes.h"
#include "IntakeProvider.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

class IntakeJournal;
class RunLease;
class RunLock;

struct IntakeRunOptions {
    int keepDocumentsDays = 365;
    // Off only where a test drives two runs past the lease on purpose.
    bool takeRunLock = true;
    // journal/lease_seconds: a run's lease not renewed for this long may be taken over.
    int leaseSeconds = 120;
    // Refuse to run without the journal (the unattended intake, unless told otherwise).
    bool requireJournal = false;
    // Provider requests in flight at most, and documents fetched ahead at most; 1: one request
    // after another over the provider's own clients.
    int parallelRequests = 1;
    // Messages accepted before that the operator chose to take in as new documents: message id ->
    // the MD5 of that document. One whose document is the same is accepted again, one generation up.
    QHash<QString, QString> takeAsNew;
};

struct RunSummary {
    int total = 0;
    int handled = 0;      // messages whose handling ended (whatever the outcome)
    bool stopped = false; // the operator's stop ended the run before the last message
    bool journal = false; // the run was journaled
    int accepted = 0;
    int alreadyAccepted = 0;
    int refused = 0;
    int failed = 0;
    int conflicts = 0; // accepted before with other content: neither taken nor acknowledged
    int unknown = 0;   // the acceptance's reply was lost: the next run settles them
    // gone from the provider when fetched, accepted by another run meanwhile: nothing left to do
    int elsewhere = 0;
};

// Announced to the operator in the window's run area when the journal cannot be used.
inline const QString kJournalUnavailableNotice =
    QStringLiteral("Jurnalul preluarilor nu este disponibil (utilizatorul nu poate crea schema zorel)");
// Why a run that requires the journal did not start.
inline const QString kJournalRequiredError =
    kJournalUnavailableNotice + QStringLiteral("; fara jurnal preluarea porneste doar cu --without-journal");

// Announced in the same place when journal rows could not be written.
QString journalWriteFailedNotice(int rows);

// The rows of messages that end without an acknowledge for want of a certain acceptance.
inline const QString kConflictText = QStringLiteral("Mesaj preluat anterior cu alt continut; nu a fost confirmat");
inline const QString kNoProcedureRowText =
    QStringLiteral("Procedura de preluare nu a intors niciun rand; mesajul nu a fost confirmat");
// The database error that cut the acceptance off follows.
inline const QString kReplyLostText = QStringLiteral(
    "Legatura cu baza de date s-a pierdut la preluare; mesajul nu a fost confirmat si se verifica la urmatoarea preluare: ");
// The row of a message that another run took while this one was under way (journaled as failed;
// the run goes on).
inline const QString kTakenElsewhereText = QStringLiteral("Mesaj preluat de alta rulare");
// An accepted order whose outputs could not be read: the reading error, then the accepted text.
QString unreadableOutputsText(const QString& error, const QString& acceptedText);

// One intake run of one provider: holds the company's run lease for the provider, journals
// every message, hands each document to the order procedure at most once (the procedure and
// the journal's "accepted" row commit together), and acknowledges only what was accepted.
// Made and used on the run's worker thread; it reports through queued signals. The stop
// flag is read between messages; a fetch in flight is abandoned when it turns true.
// With parallelRequests above 1 and a provider that opens transports, the next messages'
// documents are fetched while the database takes the current one, and acknowledges go out
// while the next order is accepted; the procedure still gets the orders one at a time in list
// order, and what the run ends with is what one request after another would have left.
class IntakeEngine : public QObject {
    Q_OBJECT
public:
    IntakeEngine(IntakeProvider& provider, DbConnection& db, RunIdentity who, const std::atomic_bool& stop,
                 IntakeRunOptions options = {});
    ~IntakeEngine() override;

    // Opens the journal, takes the lease (the busy text when another run holds it), calls
    // list (which may be empty), then handles the listed messages in order.
    RunSummary run(const std::function<QList<IntakeMessage>()>& list);

    // The journal of this run, once run() opened it; nullptr when unavailable.
    IntakeJournal* journal() const;
    // What the run counted so far: after run() threw, what it handled before it failed.
    const RunSummary& summary() const { return summary_; }

signals:
    void progress(int handled, int total);
    // The message of this row is being handled.
    void messageStarted(int row);
    void rowText(int row, const QString& text);
    // The row's handling ended this way; acknowledged: the provider took its acknowledge.
    // A message whose acknowledge stopped the run ends too, unacknowledged.
    void messageEnded(int row, zorel::intake::Outcome outcome, bool acknowledged);
    void notice(const QString& text);

private:
    struct InFlight;

    void begin();
    void end(bool stopped, bool failed = false);
    void ensureLock();
    // Returns true when the operator's stop ended the run.
    bool handleAll(const QList<IntakeMessage>& messages);
    // Returns false when the run was stopped while the document was being fetched.
    bool handle(int row, const IntakeMessage& message);
    struct Taking;
    // Hands the document to the order procedure unless the journal knows the message accepted
    // (then it compares the content); raises what the procedure raised.
    Taking take(const IntakeMessage& message, const FetchedDocument& document);
    Taking acceptNow(const IntakeMessage& message, const FetchedDocument& document, const QString& md5,
                     int generation = 0);
    void endUnacknowledged(int row, const IntakeMessage& message, const FetchedDocument& document, const Taking& t);
    void openTransports(qsizetype messages);
    // Fetches ahead as far as the run may; at least the next message's document is on its way.
    void topUp(const QList<IntakeMessage>& messages);
    FetchedDocument awaitDocument();
    void acknowledge(int row, const IntakeMessage& message, FetchedDocument document, const QString& rowText,
                     qint64 entryId, const std::optional<AcceptedOrder>& earlier);
    // Ends the oldest acknowledge under way, waiting for it; raises what stops the run.
    void finishOldestAck();
    void finishReadyAcks();
    void finishAllAcks();
    // On the way out of a failed run: what an acknowledge raises now is logged, not raised.
    void finishAllAcksAfterFailure();
    void closeInFlight();
    void rowDone();
    // Whether the provider's answer (a status other than 200, 0 for none) means that another run
    // took the message: a 404 that the journal, read now, explains.
    bool takenElsewhere(int status, const QString& messageId, bool acknowledged);
    // Counts and logs a journal write that failed (of so many rows); the run goes on and
    // announces it at its end.
    void journalFailed(const Error& e, int rows = 1);
    void recordQuietly(const JournalEntry& entry);
    // The acknowledge state goes to the journal with the next acceptance, or when the run ends.
    void queueAckState(qint64 entryId, AckState state, const QString& error);
    bool stopRequested() const { return stop_.load(); }

    IntakeProvider& provider_;
    DbConnection& db_;
    RunIdentity who_;
    const std::atomic_bool& stop_;
    IntakeRunOptions options_;
    std::unique_ptr<IntakeJournal> journal_;
    // the run's lease; without the journal, the session lock that stands in for it
    std::unique_ptr<RunLease> lease_;
    std::unique_ptr<RunLock> lock_;
    int journalFailures_ = 0;
    RunSummary summary_;
    // the run's messages that the journal knows as accepted, and those this run accepts
    QHash<QString, AcceptedOrder> accepted_;
    QSet<QString> acceptedNow_;
    std::unique_ptr<InFlight> flight_;
};

// The text a row shows for a failure confined to it: the error's message, or the innermost
// non-empty one.
QString rowErrorText(const Error& error);

} // namespace zorel::intake
