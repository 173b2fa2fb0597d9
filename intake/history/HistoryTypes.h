#pragma once

#include "IntakeJournalTypes.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zorel::intake {

// The history grid's columns, in their order on screen.
enum class HistoryColumn {
    ReceivedAt,
    Provider,
    MessageId,
    DocumentType,
    Outcome,
    OrderDate,
    OrderType,
    OrderNumber,
    ErrorText,
    AckState,
    Operator,
    Host,
};
inline constexpr int kHistoryColumnCount = int(HistoryColumn::Host) + 1;
QString historyColumnCaption(HistoryColumn column);

// "accepted" takes in the messages an earlier run had accepted; "acknowledge pending" the
// accepted messages whose acknowledge or confirmation has not gone through yet.
// "conflict": messages accepted before that came back with other content; "unknown": acceptances
// whose reply was lost.
enum class OutcomeFilter { All, Accepted, Refused, Failed, Deleted, AckPending, Conflict, Unknown };

// Which journal rows the history shows: received within [from, to] (local days, both
// included), of one provider or all, of one outcome or all, and containing search (any case)
// in their message id, order number or error text.
struct HistoryFilter {
    QDate from;
    QDate to;
    std::optional<Provider> provider;
    OutcomeFilter outcome = OutcomeFilter::All;
    QString search;

    // The last 7 days up to today.
    static HistoryFilter lastWeek(const QDate& today);
};

struct HistorySort {
    HistoryColumn column = HistoryColumn::ReceivedAt;
    bool descending = true;
};

// One journal row as the history shows it. ack is the message's acknowledge state: an
// accepted row whose acknowledge a later row sent shows it done.
struct HistoryRow {
    qint64 id = 0;
    QDateTime receivedAt;
    QString provider;
    QString messageId;
    QString documentType;
    QString outcome;
    QDate orderDate;
    QString orderType;
    QString orderNumber;
    QString errorText;
    QString ack;
    QString ackError;
    QString operatorCode;
    QString hostName;
    QString documentMd5;
    bool hasDocument = false;
    // The sort column's value as the server writes it: where the next page starts.
    QString sortKey;

    // The text of a cell, as the grid and the CSV show it.
    QString text(HistoryColumn column) const;
};

// The operator's words for the journal's values.
QString providerText(const QString& key);
QString outcomeText(const QString& key);
QString ackText(const QString& key);

// The provider of a journal value; nullopt for an unknown one.
std::optional<Provider> providerFromKey(const QString& key);

} // namespace zorel::intake
