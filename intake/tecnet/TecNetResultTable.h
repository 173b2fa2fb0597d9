#pragma once

#include "IntakeProvider.h"

#include <QList>
#include <QStringList>

class QObject;

namespace zorel {
class MemTable;
}

namespace zorel::tecnet {

// The width of the result table's identifier column, to which a run's identifiers are cut.
inline constexpr int kTecNetIdWidth = 100;

// The intake result table dsComenzi: id_comanda (100) and mesaj_preluare (10000), closed.
MemTable* makeResultTable(QObject* parent);

// Empties the table (close and reopen) and appends one posted row per identifier, with an
// empty outcome; an identifier longer than its column is cut to 100 characters.
void fillResultTable(MemTable& table, QStringList ids);

// The table's messages in row order (identifiers as the table holds them), for a run.
QList<intake::IntakeMessage> listedMessages(const MemTable& table);

// The listed identifiers as a run's messages, cut as the result table cuts them.
QList<intake::IntakeMessage> orderMessages(const QStringList& ids);

} // namespace zorel::tecnet
