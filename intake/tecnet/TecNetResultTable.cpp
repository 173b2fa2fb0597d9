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

} // namespace zorel::tecnet
