#include "TecNetResultTable.h"
#include "MemTable.h"

namespace zorel::tecnet {

MemTable* makeResultTable(QObject* parent)
{
    auto* table = new MemTable(QStringLiteral("dsComenzi"), parent);
    table->addColumn(QStringLiteral("id_comanda"), 100);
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
        messages.append({table.cell(row, column).value_or(QString()), QStringLiteral("ORDERS")});
    return messages;
}

} // namespace zorel::tecnet
