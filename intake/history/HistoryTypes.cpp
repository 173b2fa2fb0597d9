/*
 * Turns journal values into the history's on-screen text: column captions, each row's cell text,
 * and the operator's words for provider, outcome and acknowledge keys. A key these functions do
 * not know is shown as stored, so new journal values still appear rather than blank cells.
 * lastWeek builds the model's starting filter.
 */
#include "HistoryTypes.h"

namespace zorel::intake {

// Romanian captions for the grid header; a value outside the enum gets an empty caption.
QString historyColumnCaption(HistoryColumn column)
{
    switch (column) {
    case HistoryColumn::ReceivedAt: return QStringLiteral("Primit la");
    case HistoryColumn::Provider: return QStringLiteral("Furnizor");
    case HistoryColumn::MessageId: return QStringLiteral("Id mesaj");
    case HistoryColumn::DocumentType: return QStringLiteral("Tip document");
    case HistoryColumn::Outcome: return QStringLiteral("Rezultat");
    case HistoryColumn::OrderDate: return QStringLiteral("Data comanda");
    case HistoryColumn::OrderType: return QStringLiteral("Tip comanda");
    case HistoryColumn::OrderNumber: return QStringLiteral("Nr. comanda");
    case HistoryColumn::ErrorText: return QStringLiteral("Eroare");
    case HistoryColumn::AckState: return QStringLiteral("Confirmare");
    case HistoryColumn::Operator: return QStringLiteral("Operator");
    case HistoryColumn::Host: return QStringLiteral("Statia");
    }
    return {};
}

HistoryFilter HistoryFilter::lastWeek(const QDate& today)
{
    HistoryFilter f;
    // Both ends are included, so the default filter spans eight local days: today and the seven
    // before it.
    f.from = today.addDays(-7);
    f.to = today;
    return f;
}

QString HistoryRow::text(HistoryColumn column) const
{
    switch (column) {
    // Stored as a UTC instant and shown in the workstation's local time, to the second.
    case HistoryColumn::ReceivedAt: return receivedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case HistoryColumn::Provider: return providerText(provider);
    case HistoryColumn::MessageId: return messageId;
    case HistoryColumn::DocumentType: return documentType;
    case HistoryColumn::Outcome: return outcomeText(outcome);
    // A NULL order_date arrives as an invalid QDate and shows as an empty cell.
    case HistoryColumn::OrderDate: return orderDate.isValid() ? orderDate.toString(Qt::ISODate) : QString();
    case HistoryColumn::OrderType: return orderType;
    case HistoryColumn::OrderNumber: return orderNumber;
    // The error text is shown first, else the acknowledge error, in the same order the ErrorText
    // sort expression uses.
    case HistoryColumn::ErrorText: return errorText.isEmpty() ? ackError : errorText;
    case HistoryColumn::AckState: return ackText(ack);
    case HistoryColumn::Operator: return operatorCode;
    case HistoryColumn::Host: return hostName;
    }
    return {};
}

std::optional<Provider> providerFromKey(const QString& key)
{
    // Only these two providers are tried; any other key yields nullopt.
    for (Provider p : {Provider::TecNet, Provider::ExpertSupplier})
        if (providerKey(p) == key)
            return p;
    return std::nullopt;
}

QString providerText(const QString& key)
{
    const auto p = providerFromKey(key);
    // An unknown provider key is shown raw instead of being dropped.
    return p ? providerCaption(*p) : key;
}

QString outcomeText(const QString& key)
{
    if (key == u"accepted")
        return QStringLiteral("preluat");
    // Kept apart from accepted so the operator sees that an earlier run did the acceptance.
    if (key == u"already_accepted")
        return QStringLiteral("preluat anterior");
    if (key == u"refused")
        return QStringLiteral("refuzat");
    if (key == u"failed")
        return QStringLiteral("esuat");
    if (key == u"deleted")
        return QStringLiteral("sters");
    if (key == u"conflict")
        return QStringLiteral("alt continut");
    if (key == u"unknown")
        return QStringLiteral("necunoscut");
    // Any other outcome key is shown unchanged.
    return key;
}

QString ackText(const QString& key)
{
    if (key == u"pending")
        return QStringLiteral("in asteptare");
    if (key == u"done")
        return QStringLiteral("confirmat");
    if (key == u"failed")
        return QStringLiteral("esuata");
    // Any other acknowledge key, including an empty one, is shown unchanged.
    return key;
}

} // namespace zorel::intake
