/*
 * Turns the provider, outcome and acknowledge enums into the text values stored in the journal or
 * shown to operators, and back, and hashes documents for document_md5. outcomeFromKey is built on
 * outcomeKey, so the two directions share one table.
 */
#include "IntakeJournalTypes.h"

#include <QCryptographicHash>

namespace zorel::intake {

QString providerKey(Provider provider)
{
    switch (provider) {
    case Provider::TecNet: return QStringLiteral("tecnet");
    case Provider::ExpertSupplier: return QStringLiteral("expertsupplier");
    }
    // Reached only for a value outside the enumerators, which gives a null string.
    return {};
}

QString providerCaption(Provider provider)
{
    switch (provider) {
    case Provider::TecNet: return QStringLiteral("TecNet");
    case Provider::ExpertSupplier: return QStringLiteral("ExpertSupplier");
    }
    return {};
}

int providerLockKey(Provider provider)
{
    // two program versions running side by side must agree: never renumber
    switch (provider) {
    case Provider::TecNet: return 1;
    case Provider::ExpertSupplier: return 2;
    }
    return 0;
}

QString outcomeKey(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Accepted: return QStringLiteral("accepted");
    case Outcome::AlreadyAccepted: return QStringLiteral("already_accepted");
    case Outcome::Refused: return QStringLiteral("refused");
    case Outcome::Failed: return QStringLiteral("failed");
    case Outcome::Deleted: return QStringLiteral("deleted");
    case Outcome::Conflict: return QStringLiteral("conflict");
    case Outcome::Unknown: return QStringLiteral("unknown");
    }
    return {};
}

std::optional<Outcome> outcomeFromKey(const QString& key)
{
    // Tries each of the seven outcomes through outcomeKey, so a text that matches none, empty
    // included, gives nullopt.
    for (Outcome o : {Outcome::Accepted, Outcome::AlreadyAccepted, Outcome::Refused, Outcome::Failed, Outcome::Deleted,
                      Outcome::Conflict, Outcome::Unknown})
        if (outcomeKey(o) == key)
            return o;
    return std::nullopt;
}

QString documentMd5(const QByteArray& bytes)
{
    // toHex writes lower-case digits: 16 bytes become 32 characters.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString ackStateKey(AckState state)
{
    switch (state) {
    case AckState::None: return {};
    case AckState::Pending: return QStringLiteral("pending");
    case AckState::Done: return QStringLiteral("done");
    case AckState::Failed: return QStringLiteral("failed");
    }
    return {};
}

AckState ackStateFromKey(const QString& key)
{
    if (key == u"pending")
        return AckState::Pending;
    if (key == u"done")
        return AckState::Done;
    if (key == u"failed")
        return AckState::Failed;
    // Null, empty and unrecognised texts all give None. "failed" here is the acknowledge state,
    // not the outcome of the same name.
    return AckState::None;
}

} // namespace zorel::intake
