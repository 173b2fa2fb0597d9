/*
 * The TecNet REST order-intake window, a FormWindow built by buildControls: a title, three
 * buttons, a grid bound to an in-memory result table, and a status label. FormShow reads the
 * company's web-service settings into four strings, and each button first hands them to the
 * provider through config(). "Get Lista Mesaje" lists the waiting ids and fills the table; "Preia
 * comenzi" runs the intake over the table's rows; "Sterge Mesaj" acknowledges the current row's
 * order and records the deletion in the journal. Work given to runView->start runs in one closure
 * and its result is shown by a second; the destructor waits for a run still going.
 */
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "Error.h"
#include "GridBinding.h"
#include "Guard.h"
#include "MemTable.h"
#include "TecNetConfig.h"
#include "TecNetResultTable.h"
#include "TecNetWindowLayout.h"
#include "TecNetListReply.h"
#include "TecNetPayload.h"
#include "IntakeEngine.h"
#include "IntakeRunView.h"
#include "IntakeRunSetup.h"
#include "u_dmCon.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace zorel;
using namespace zorel::tecnet;

TZorim_TecNet_PreluareComenzi_REST* Zorim_TecNet_PreluareComenzi_REST = nullptr;

// The members are built in declaration order, so the client and both responses exist before the
// requests take their addresses, and provider, declared last, gets references to members already
// built; the query gets its connection only in FormShow.
TZorim_TecNet_PreluareComenzi_REST::TZorim_TecNet_PreluareComenzi_REST(QWidget* parent)
    : FormWindow(parent), dsFirmaServiciiWeb(makeConfigQuery(nullptr)), RESTRequest1(&RESTClient1, &RESTResponse1),
      RESTRequest2(&RESTClient1, &RESTResponse2),
      provider(RESTClient1, RESTRequest1, RESTResponse1, RESTRequest2, RESTResponse2, XMLDocument1)
{
    setObjectName("Zorim_TecNet_PreluareComenzi_REST");
    setWindowTitle("Zorim_TecNet_PreluareComenzi_REST");
    resize(934, 480);

    configureRestTransport(RESTClient1, RESTRequest1);
    // buildControls runs through buildForm, and runView exists only after it, which is why the
    // destructor asks formBuilt() before touching it.
    buildForm([this] { buildControls(); });
}

void TZorim_TecNet_PreluareComenzi_REST::buildControls()
{
    IntakeWindowParts parts = buildIntakeWindow(this, QStringLiteral("Preluare comenzi clienti TecNet(REST)"),
                                                {QStringLiteral("Get Lista Mesaje"), QStringLiteral("Preia comenzi"),
                                                 QStringLiteral("Sterge Mesaj")});
    Label1 = parts.title;
    Button1 = parts.buttons.at(0);
    Button2 = parts.buttons.at(1);
    Button3 = parts.buttons.at(2);
    // The header area and the three buttons go to the run view that carries every button's run.
    runView = new intake::IntakeRunView(parts.header, 520, {Button1, Button2, Button3});
    StringGrid1 = parts.grid;
    LabelStatus = parts.status;
    StringGrid1->setAlternatingRowColors(true);
    StringGrid1->horizontalHeader()->setSectionsMovable(true);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // the selected row stays highlighted while the grid has no focus
    QPalette palette = StringGrid1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    StringGrid1->setPalette(palette);

    // The grid is bound to this table, so filling or moving through dsComenzi shows in
    // StringGrid1.
    dsComenzi = makeResultTable(this);
    LinkGridToDataSourceBindSourceDB1 = bindResultGrid(StringGrid1, dsComenzi);

    connect(Button1, &QPushButton::clicked, this, guarded(this, &TZorim_TecNet_PreluareComenzi_REST::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TZorim_TecNet_PreluareComenzi_REST::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(this, &TZorim_TecNet_PreluareComenzi_REST::Button3Click));
}

// the run's thread uses the window's members: it ends before they go
TZorim_TecNet_PreluareComenzi_REST::~TZorim_TecNet_PreluareComenzi_REST()
{
    // stopAndWait blocks until a running job's thread ends, so no closure still running uses the
    // provider, the table or the labels after they are destroyed.
    if (formBuilt())
        runView->action().stopAndWait();
}

void TZorim_TecNet_PreluareComenzi_REST::FormShow()
{
    dsFirmaServiciiWeb.setConnection(&dmCon->conQel);
    // The settings are kept in members so config() can rebuild a TecNetConfig at each click
    // without querying again.
    const TecNetConfig c = loadConfig(dsFirmaServiciiWeb);
    urlDownload = c.urlDownload;
    urlUpload = c.urlUpload;
    userName = c.userName;
    userPass = c.userPass;
}

bool TZorim_TecNet_PreluareComenzi_REST::canClose()
{
    return runView->confirmClose();
}

TecNetConfig TZorim_TecNet_PreluareComenzi_REST::config() const
{
    return {urlDownload, urlUpload, userName, userPass};
}

void TZorim_TecNet_PreluareComenzi_REST::Button1Click()
{
    provider.setConfig(config());
    // Both closures hold a copy of the shared pointer, so the list survives from the closure that
    // fills it to the one that moves it into the table.
    auto ids = std::make_shared<QStringList>();
    runView->start([this, ids] { *ids = provider.list(); },
                   [this, ids] {
                       fillResultTable(*dsComenzi, std::move(*ids));
                       LabelStatus->setText(QStringLiteral("au fos preluate Comenzi in numar de ") +
                                            QString::number(dsComenzi->recordCount()));
                   },
                   false);
}

void TZorim_TecNet_PreluareComenzi_REST::Button2Click()
{
    LabelStatus->setText(QStringLiteral("Wait..."));
    // The cursor goes to the first row so that the run walks the table from its top.
    dsComenzi->first();
    provider.setConfig(config());
    provider.prepareRun();
    runTecNetIntake(*runView, provider, *dsComenzi, *LinkGridToDataSourceBindSourceDB1, *LabelStatus);
}

void TZorim_TecNet_PreluareComenzi_REST::Button3Click()
{
    // Nothing is sent when the table is closed or has no rows, nor when the current row has an
    // empty id_comanda.
    if (!dsComenzi->isOpen() || dsComenzi->isEmpty())
        return;
    const QString id = dsComenzi->asString(QStringLiteral("id_comanda"));
    if (id.isEmpty())
        return;
    provider.setConfig(config());
    auto journalNotice = std::make_shared<QString>();
    runView->start(
        [this, id, journalNotice, run = intake::intakeRunFor(intake::Provider::TecNet, dmCon->conQel, dmCon->glUser)] {
            provider.acknowledgeSelected(id);
            *journalNotice = intake::recordDeletion(run, id, QStringLiteral("ORDERS"));
        },
        [this, id, journalNotice] {
            // The status and the journal notice change only in the second closure, after the
            // acknowledge and the journal record have been done.
            LabelStatus->setText(QStringLiteral("Comanda ") + id + QStringLiteral(", a fost marcata ca preluata."));
            runView->LabelJurnal->setText(*journalNotice);
        },
        false);
}
