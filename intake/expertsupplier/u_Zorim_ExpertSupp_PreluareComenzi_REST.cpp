/*
 * A form window that loads the service settings when shown, then runs either order intake or the
 * removal of one document on a background thread through runView. Outcomes go into the in-memory
 * table dsEdiDoc, which is shown in the grid. Intake hands the provider, a separate database
 * connection and the stop flag to an IntakeEngine, and table updates from the list step are queued
 * back to the window's thread. Both buttons pass baseURL and the key to the provider first, so
 * FormShow must have loaded them.
 */
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "Error.h"
#include "ExpertSuppSettings.h"
#include "GridBinding.h"
#include "Guard.h"
#include "IntakeEngine.h"
#include "IntakeRunSetup.h"
#include "IntakeRunView.h"
#include "u_dmCon.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TZorim_ExpertSupp_PreluareComenzi_REST* Zorim_ExpertSupp_PreluareComenzi_REST = nullptr;

using zorel::Error;

namespace {

const QString kDocumentId = QStringLiteral("document_id");
const QString kDocumentType = QStringLiteral("document_type");
const QString kQelMsg = QStringLiteral("qel_msg");

} // namespace

// dmCon may be null at this point, so the queries can start without a connection.
TZorim_ExpertSupp_PreluareComenzi_REST::TZorim_ExpertSupp_PreluareComenzi_REST(QWidget* parent)
    : FormWindow(parent),
      dsFirmaServiciiWeb(QStringLiteral("dsFirmaServiciiWeb"), dmCon ? &dmCon->conQel : nullptr,
                         zorel::expertSuppConfigSql()),
      o_exp_sup_preluare_cmd_c(zorel::makeExpertSuppProcedureQuery(dmCon ? &dmCon->conQel : nullptr)),
      provider(rest, o_exp_sup_preluare_cmd_c)
{
    setObjectName("Zorim_ExpertSupp_PreluareComenzi_REST");
    setWindowTitle("Zorim_ExpertSupp_PreluareComenzi_REST");
    resize(934, 480);

    dsFirmaServiciiWeb.declareFields(zorel::expertSuppConfigFields());
    dsEdiDoc.addColumn(kDocumentId, 100);
    dsEdiDoc.addColumn(kDocumentType, 100);
    dsEdiDoc.addColumn(kQelMsg, 10000);
    buildForm([this] { buildControls(); });
}

void TZorim_ExpertSupp_PreluareComenzi_REST::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Layout1 = new QWidget(this);
    Layout1->setObjectName("Layout1");
    Layout1->setFixedHeight(81);
    LabelNumeForma = new QLabel(QStringLiteral("Preluare comenzi clienti ExpertSupp(REST)"), Layout1);
    LabelNumeForma->setObjectName("LabelNumeForma");
    LabelNumeForma->setGeometry(8, 8, 385, 23);
    LabelNumeForma->setStyleSheet(QStringLiteral("color: %1;").arg(zorel::kTomato));
    ButtonPreluareCmdC =
        zorel::makeTomatoButton("ButtonPreluareCmdC", "Preluare Comenzi", Layout1, {8, 32, 161, 44});
    ButtonStergeMesaj = zorel::makeTomatoButton("ButtonStergeMesaj", "Sterge Mesaj", Layout1, {344, 32, 161, 44});
    runView = new zorel::intake::IntakeRunView(Layout1, 520, {ButtonPreluareCmdC, ButtonStergeMesaj});
    layout->addWidget(Layout1);

    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setAlternatingRowColors(true);
    StringGrid1->horizontalHeader()->setSectionsMovable(true);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    gridBinding = new zorel::GridBinding(StringGrid1, &dsEdiDoc, {{kDocumentId, 150}, {kDocumentType, 150}, {kQelMsg, 700}});
    // Editable while idle; the connection below turns editing off for as long as a run lasts.
    gridBinding->setEditable(true);
    // the work writes the rows: an edit meanwhile would be overwritten
    connect(runView, &zorel::intake::IntakeRunView::runningChanged, this,
            [this](bool running) { gridBinding->setEditable(!running); });
    layout->addWidget(StringGrid1, 1);

    Layout2 = new QWidget(this);
    Layout2->setObjectName("Layout2");
    Layout2->setFixedHeight(27);
    auto* statusLayout = new QVBoxLayout(Layout2);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    LabelStatus = new QLabel(Layout2);
    LabelStatus->setObjectName("LabelStatus");
    statusLayout->addWidget(LabelStatus);
    layout->addWidget(Layout2);

    using zorel::guarded;
    using Self = TZorim_ExpertSupp_PreluareComenzi_REST;
    connect(ButtonPreluareCmdC, &QPushButton::clicked, this, guarded(this, &Self::ButtonPreluareCmdCClick));
    connect(ButtonStergeMesaj, &QPushButton::clicked, this, guarded(this, &Self::ButtonStergeMesajClick));
}

// the run's thread uses the window's members: it ends before they go
TZorim_ExpertSupp_PreluareComenzi_REST::~TZorim_ExpertSupp_PreluareComenzi_REST()
{
    if (!formBuilt())
        return;
    // Stops any running work and waits for its thread to end before members such as provider and
    // dsEdiDoc are destroyed.
    runView->action().stopAndWait();
    // an editor still open commits into dsEdiDoc as the grid goes: the grid goes first, while
    // the table is still there (members go before child widgets)
    delete StringGrid1;
}

void TZorim_ExpertSupp_PreluareComenzi_REST::FormShow()
{
    // Needs dmCon here, even though the constructor allowed it to be null.
    dsFirmaServiciiWeb.setConnection(&dmCon->conQel);
    // A missing or repeated configuration row throws, leaving baseURL and the key unchanged.
    const zorel::ExpertSuppSettings settings = zorel::loadExpertSuppSettings(dsFirmaServiciiWeb);
    baseURL = settings.baseURL;
    expertSuppKey = settings.key;
}

bool TZorim_ExpertSupp_PreluareComenzi_REST::canClose()
{
    return runView->confirmClose();
}

void TZorim_ExpertSupp_PreluareComenzi_REST::setRowMessage(int row, const QString& text)
{
    dsEdiDoc.setRecNo(row);
    dsEdiDoc.edit();
    dsEdiDoc.setValue(kQelMsg, text);
    dsEdiDoc.post();
}

void TZorim_ExpertSupp_PreluareComenzi_REST::emptyResultTable()
{
    dsEdiDoc.close();
    dsEdiDoc.open();
}

void TZorim_ExpertSupp_PreluareComenzi_REST::showListed(const QList<zorel::intake::IntakeMessage>& documents)
{
    zorel::MemTable::UpdateBatch batch(dsEdiDoc);
    for (const auto& d : documents) {
        dsEdiDoc.append();
        dsEdiDoc.setValue(kDocumentId, d.id);
        dsEdiDoc.setValue(kDocumentType, d.type);
        dsEdiDoc.post();
    }
}

void TZorim_ExpertSupp_PreluareComenzi_REST::ButtonPreluareCmdCClick()
{
    namespace intake = zorel::intake;
    // Passed again on every click, since list() and remove() read the settings from the provider.
    provider.setSettings(baseURL, expertSuppKey);
    // Shared by the work and the completion: it is filled on the run's thread and read afterwards.
    auto summary = std::make_shared<intake::RunSummary>();
    runView->start(
        [this, summary, run = intake::intakeRunFor(intake::Provider::ExpertSupplier, dmCon->conQel, dmCon->glUser)] {
            // The work opens its own connection from the captured settings instead of using the
            // window's conQel.
            zorel::DbConnection db(QStringLiteral("conQelRun"));
            db.applySettings(run.connection);
            intake::IntakeEngine engine(provider, db, run.who, runView->action().stopFlag(), run.options);
            runView->attach(engine, dsEdiDoc, kQelMsg);
            *summary = engine.run([this] {
                // Table changes are queued to the window's thread, where dsEdiDoc is bound to the
                // grid.
                auto post = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, f, Qt::QueuedConnection); };
                // past the list's checks the table is emptied, even when reading the documents then fails
                QList<intake::IntakeMessage> documents = provider.list([&] { post([this] { emptyResultTable(); }); });
                // documents is captured by value, so the queued call keeps its own copy.
                post([this, documents] { showListed(documents); });
                return documents;
            });
        },
        [this, summary] {
            // A stopped run reports handled against total; otherwise the count is the table's row
            // count.
            LabelStatus->setText(summary->stopped
                                     ? intake::stoppedRunText(summary->handled, summary->total)
                                     : QStringLiteral("Numar de documente prelucrate = ") +
                                           QString::number(dsEdiDoc.recordCount()));
        },
        true);
}

void TZorim_ExpertSupp_PreluareComenzi_REST::ButtonStergeMesajClick()
{
    namespace intake = zorel::intake;
    // Fails before any work starts when the table is closed or has no rows.
    if (!dsEdiDoc.isOpen() || dsEdiDoc.isEmpty())
        throw Error(QStringLiteral("Nu exista documente"));
    // Row, identifier and type are read now, so moving in the grid during the run does not change
    // which document is removed or which row is marked.
    const int row = dsEdiDoc.recNo();
    const QString documentId = dsEdiDoc.asString(kDocumentId);
    const QString documentType = dsEdiDoc.asString(kDocumentType);
    provider.setSettings(baseURL, expertSuppKey);
    auto journalNotice = std::make_shared<QString>();
    runView->start(
        [this, documentId, documentType, journalNotice,
         run = intake::intakeRunFor(intake::Provider::ExpertSupplier, dmCon->conQel, dmCon->glUser)] {
            const QByteArray document = provider.remove(documentId);
            *journalNotice = intake::recordDeletion(run, documentId, documentType, document);
        },
        [this, row, journalNotice] {
            // Marks the row saved at the click, even if the current row has moved since.
            setRowMessage(row, QStringLiteral("sters"));
            runView->LabelJurnal->setText(*journalNotice);
        },
        false);
}
