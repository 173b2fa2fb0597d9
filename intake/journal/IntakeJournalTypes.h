#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zorel::intake {

enum class Provider { TecNet, ExpertSupplier };
// The journal's provider values: "tecnet", "expertsupplier".
QString providerKey(Provider provider);
// The provider's name in texts shown to the operator: "TecNet", "ExpertSupplier".
QString providerCaption(Provider provider);
// The second key of the provider's session lock, taken without the journal (the first is the
// class key of Zorel intake runs).
int providerLockKey(Provider provider);

// journal values: "accepted", "already_accepted" (an earlier run had accepted it: no procedure
// call, only the acknowledge), "refused" (the procedure raised), "failed" (failed before the
// database: fetch, download, decode), "deleted" (the operator's "Sterge Mesaj" or the history's
// removal at the provider), "conflict" (accepted before with other content: neither taken nor
// acknowledged), "unknown" (the connection was lost during the acceptance statement: the next
// run settles it from the journal)
enum class Outcome { Accepted, AlreadyAccepted, Refused, Failed, Deleted, Conflict, Unknown };
QString outcomeKey(Outcome outcome);
// The outcome of a journal value; nullopt for an unknown one.
std::optional<Outcome> outcomeFromKey(const QString& key);

// A document's MD5 as the journal's document_md5 holds it: 32 lower-case hexadecimal digits.
QString documentMd5(const QByteArray& bytes);

// journal values: NULL, "pending", "done", "failed"
enum class AckState { None, Pending, Done, Failed };
// A null QString for None.
QString ackStateKey(AckState state);
// The state of a journal value; None for a null or unknown one.
AckState ackStateFromKey(const QString& key);

struct RunIdentity {
    Provider provider;
    QString operatorCode;
    QString hostName;
    bool unattended = false;
};

struct JournalEntry {
    QString messageId;
    QString documentType;
    std::optional<QByteArray> document; // exact bytes as received; nullopt when nothing was received
    QString documentMd5;                // of document, when the caller has it already
    Outcome outcome = Outcome::Failed;
    QDate orderDate; // the procedure's outputs, when it ran (or of the earlier acceptance)
    QString orderType;
    QString orderNumber;
    QString errorText; // the procedure's error or the failure text
    AckState ack = AckState::None;
    QString ackError; // why the acknowledge failed
    int generation = 0; // of an acceptance: one more than the message's last when taken in as a new document
};

struct AcceptedOrder {
    qint64 entryId = 0;
    QDate orderDate;
    QString orderType;
    QString orderNumber;
    AckState ack = AckState::None;
    QString documentMd5; // of the document accepted; it stays when the bytes are cleared
    int generation = 0;
};

struct RunHolder {
    QString operatorCode;
    QString hostName;
    QDateTime since;
    bool unattended = false;
};

// The first key of every Zorel intake advisory lock; the second is 0 for schema changes and
// providerLockKey() for a provider's runs. The journal's SQL uses the same number.
constexpr int kIntakeLockClass = 1515147852; // "ZORL"

} // namespace zorel::intake
