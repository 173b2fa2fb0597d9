#include "TecNetResultTable.h"
#include "MemTable.h"

namespace zorel::tecnet {
namespace {

// every TecNet message a run handles is an order
const QString kOrderType = QStringLiteral("ORDERS");

} // namespace

MemTable* makeResultTable(QObject* parent)
{
    auto* table = new MemTable(QStringLiteral("dsComenzi"), parent);
    table->addColumn(QStringLiteral("id_comanda"), kTecNetIdWidth);
    table->addColumn(QStringLiteral("mesaj_preluare"), 10000);
    return table;
}

void fillResultTable(MemTable& table, QStringList ids)
{
    // one view reset at the end instead of a signal per row: lists can be long
    MemTable::UpdateBatch batch(table);
    table.close();
    table.open();
    table.appendRows(QStringLiteral("id_comanda"), std::move(ids));
}

QList<intake::IntakeMessage> listedMessages(const MemTable& table)
{
    QList<intake::IntakeMessage> messages;
    const int column = table.fieldIndex(QStringLiteral("id_comanda"));
    messages.reserve(table.recordCount());
    for (int row = 0; row < table.recordCount(); ++row)
        messages.append({table.cell(row, column).value_or(QString()), kOrderType});
    return messages;
}

QList<intake::IntakeMessage> orderMessages(const QStringList& ids)
{
    QList<intake::IntakeMessage> messages;
    messages.reserve(ids.size());
    for (const QString& id : ids)
        messages.append({cutToWidth(id, kTecNetIdWidth), kOrderType});
    return messages;
}

} // namespace zorel::tecnet
