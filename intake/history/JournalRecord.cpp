/*
 * Reads journal rows by id, ready for another attempt, and single documents for display over a
 * DbConnection. Documents cross as hex text and are decoded here, so the bytes come back exactly
 * as stored. readJournalRecords also works out whether each row's acknowledge went through, on
 * that row or on a later row of the same message, and returns the rows in the order the ids were
 * asked.
 */
#include "JournalRecord.h"
#include "DbQuery.h"
#include "HistoryTypes.h"
#include "JournalSql.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zorel::intake {
QList<JournalRecord> readJournalRecords(DbConnection& db, const QList<qint64>& ids)
{
    // All ids go as one JSON array parameter, which the server expands to int8 values. Any number
    // of ids is a single bind, and an empty list becomes [] and matches no row.
    QJsonArray list;
    for (qint64 id : ids)
        list.append(id);
    DbQuery q = runSql(db,
                       QStringLiteral(
                           "select j.id, j.provider, j.message_id, j.document_type, j.outcome, encode(j.document, 'hex') as document,"
                           " j.document_md5, j.order_date, j.order_type, j.order_number,"
                           " j.ack_state = 'done' or exists (select 1 from zorel.intake_journal d"
                           "   where d.provider = j.provider and d.message_id = j.message_id and d.id > j.id"
                           "   and d.ack_state = 'done') as acknowledged"
                           " from zorel.intake_journal j"
                           " where j.id = any(array(select jsonb_array_elements_text(:ids::jsonb)::int8))"),
                       {{QStringLiteral("ids"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}});
    QHash<qint64, JournalRecord> found;
    for (q.first(); !q.eof(); q.next()) {
        const auto provider = providerFromKey(q.asString(QStringLiteral("provider")));
        const auto outcome = outcomeFromKey(q.asString(QStringLiteral("outcome")));
        // Rows whose provider or outcome key this program cannot map are skipped, not returned
        // with a default.
        if (!provider || !outcome)
            continue;
        JournalRecord r;
        r.id = q.value(QStringLiteral("id")).toLongLong();
        r.provider = *provider;
        r.messageId = q.asString(QStringLiteral("message_id"));
        r.documentType = q.asString(QStringLiteral("document_type"));
        r.outcome = *outcome;
        // A NULL document stays nullopt, which keeps "no document" apart from an empty one.
        if (!q.isNull(QStringLiteral("document")))
            r.document = QByteArray::fromHex(q.asString(QStringLiteral("document")).toLatin1());
        r.documentMd5 = q.asString(QStringLiteral("document_md5"));
        r.orderDate = q.value(QStringLiteral("order_date")).toDate();
        r.orderType = q.asString(QStringLiteral("order_type"));
        r.orderNumber = q.asString(QStringLiteral("order_number"));
        r.acknowledged = q.value(QStringLiteral("acknowledged")).toBool();
        // Keyed by id so the result can follow the caller's order instead of the server's.
        found.insert(r.id, r);
    }
    QList<JournalRecord> records;
    // Follows ids: a repeated id gives the record twice, and an id with no row is left out.
    for (qint64 id : ids)
        if (const auto it = found.constFind(id); it != found.constEnd())
            records.append(*it);
    return records;
}

std::optional<QByteArray> readJournalDocument(DbConnection& db, qint64 id)
{
    DbQuery q = runSql(db, QStringLiteral("select encode(document, 'hex') as document from zorel.intake_journal where id = :id"),
                       {{QStringLiteral("id"), id}});
    // A missing row and a NULL document both give nullopt.
    if (q.isEmpty() || q.isNull(QStringLiteral("document")))
        return std::nullopt;
    return QByteArray::fromHex(q.asString(QStringLiteral("document")).toLatin1());
}

} // namespace zorel::intake
