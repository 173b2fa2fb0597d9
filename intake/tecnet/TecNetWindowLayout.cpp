/*
 * Builds the intake window's widgets, binds the result table to its grid, and starts a TecNet run
 * on the run view. The run reads its messages from the table on the caller's thread and works
 * through them on its own database connection. It reports back through a summary it shares with
 * the finishing step.
 */
#include "TecNetWindowLayout.h"
#include "GridBinding.h"
#include "IntakeEngine.h"
#include "IntakeRunSetup.h"
#include "IntakeRunView.h"
#include "TecNetIntake.h"
#include "TecNetResultTable.h"
#include "u_dmCon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zorel::tecnet {

IntakeWindowParts buildIntakeWindow(QWidget* window, const QString& title, const QStringList& buttonTexts)
{
    IntakeWindowParts parts;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(window);
    header->setObjectName(QStringLiteral("Layout1"));
    header->setFixedHeight(81);
    parts.header = header;
    parts.title = new QLabel(title, header);
    parts.title->setObjectName(QStringLiteral("Label1"));
    parts.title->setGeometry(8, 4, 600, 24);
    for (int i = 0; i < buttonTexts.size(); ++i) {
        auto* b = new QPushButton(buttonTexts[i], header);
        b->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        // Buttons sit 168 pixels apart with a width of 161, leaving a 7-pixel gap; the third
        // button starts at x = 8 + 336 = 344.
        b->setGeometry(8 + 168 * i, 32, 161, 44);
        parts.buttons.push_back(b);
    }
    layout->addWidget(header);

    parts.grid = new QTableView(window);
    parts.grid->setObjectName(QStringLiteral("StringGrid1"));
    // Stretch 1 gives the grid all the height left by the fixed 81-pixel header and 27-pixel
    // status band.
    layout->addWidget(parts.grid, 1);

    auto* statusBand = new QWidget(window);
    statusBand->setObjectName(QStringLiteral("Layout2"));
    statusBand->setFixedHeight(27);
    auto* statusLayout = new QHBoxLayout(statusBand);
    statusLayout->setContentsMargins(8, 0, 8, 0);
    parts.status = new QLabel(statusBand);
    parts.status->setObjectName(QStringLiteral("LabelStatus"));
    statusLayout->addWidget(parts.status);
    layout->addWidget(statusBand);
    return parts;
}

GridBinding* bindResultGrid(QTableView* grid, MemTable* table)
{
    auto* binding = new GridBinding(grid, table, {{QStringLiteral("id_comanda"), 150}, {QStringLiteral("mesaj_preluare"), 700}});
    binding->setObjectName(QStringLiteral("LinkGridToDataSourceBindSourceDB1"));
    return binding;
}

void runTecNetIntake(intake::IntakeRunView& view, TecNetIntake& provider, MemTable& table, GridBinding& binding,
                     QLabel& status)
{
    // The messages are copied before the run starts, so the run's work doesn't read the table
    // while outcomes are written into it.
    const QList<intake::IntakeMessage> messages = listedMessages(table);
    auto summary = std::make_shared<intake::RunSummary>();
    view.start(
        [&view, &provider, &table, messages, summary,
         run = intake::intakeRunFor(intake::Provider::TecNet, dmCon->conQel, dmCon->glUser)] {
            // A connection of its own, made from the settings captured at start, keeps the run's
            // queries off the window's connection.
            DbConnection db(QStringLiteral("conQelRun"));
            db.applySettings(run.connection);
            intake::IntakeEngine engine(provider, db, run.who, view.action().stopFlag(), run.options);
            view.attach(engine, table, QStringLiteral("mesaj_preluare"));
            *summary = engine.run([&] { return messages; });
        },
        [&binding, &status, summary] {
            // The grid is refreshed once at the end. The status then shows either the stopped-run
            // text with the handled and total counts or the completed text.
            binding.refresh();
            status.setText(summary->stopped ? intake::stoppedRunText(summary->handled, summary->total)
                                            : QStringLiteral("Comenzile au fost preluate"));
        },
        true);
}

} // namespace zorel::tecnet
