#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace zorel {
class GridBinding;
class MemTable;
}
namespace zorel::intake {
class IntakeRunView;
}
namespace zorel::tecnet {
class TecNetIntake;
}

namespace zorel::tecnet {

struct IntakeWindowParts {
    QWidget* header = nullptr;   // the header band, Layout1
    QLabel* title = nullptr;
    QList<QPushButton*> buttons; // Button1, Button2, ...
    QTableView* grid = nullptr;  // StringGrid1
    QLabel* status = nullptr;    // LabelStatus
};

// The layout both TecNet windows share: a header band 81 high with the title and buttons of
// 161 x 44 at y 32 (x 8, 176, 344, ...), the grid filling the middle and a status band 27
// high at the bottom.
IntakeWindowParts buildIntakeWindow(QWidget* window, const QString& title, const QStringList& buttonTexts);

// Binds the grid to dsComenzi: id_comanda 150 wide, mesaj_preluare 700 wide.
GridBinding* bindResultGrid(QTableView* grid, MemTable* table);

// "Preia comenzi" of both windows, once the provider is set up: runs the intake of the
// table's messages off the window's thread, the rows filling in as it goes; at the end the
// grid is shown afresh and the status says the orders were taken (or how far a stopped run got).
void runTecNetIntake(intake::IntakeRunView& view, TecNetIntake& provider, MemTable& table, GridBinding& binding,
                     QLabel& status);

} // namespace zorel::tecnet
