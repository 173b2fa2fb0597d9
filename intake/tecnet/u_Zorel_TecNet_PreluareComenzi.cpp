/*
 * A window that takes customer orders over TecNet EDI. It lays out the shared intake window, binds
 * the grid to a result table and wires its two buttons. FormShow reads the service's URLs and
 * credentials from the database into members, and each button hands them to the provider through
 * config() before its run. Button1 fills dsComenzi with the listed messages; Button2 then takes
 * the orders for those rows through runTecNetIntake. Closing asks the run view, and destruction
 * stops a running run and waits for it.
 */
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "Error.h"
#include "ErrorBox.h"
#include "GridBinding.h"
#include "Guard.h"
#include "MemTable.h"
#include "TecNetConfig.h"
#include "TecNetListReply.h"
#include "TecNetPayload.h"
#include "TecNetResultTable.h"
#include "TecNetWindowLayout.h"
#include "IntakeEngine.h"
#include "IntakeRunSetup.h"
#include "IntakeRunView.h"
#include "u_dmCon.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace zorel;
using namespace zorel::tecnet;

TZorel_TecNet_PreluareComenzi* Zorel_TecNet_PreluareComenzi = nullptr;

// The three requests share NetHTTPClient1, and the provider is handed references to the client,
// the requests and XMLDocument1.
TZorel_TecNet_PreluareComenzi::TZorel_TecNet_PreluareComenzi(QWidget* parent)
    : FormWindow(parent), dsFirmaServiciiWeb(makeConfigQuery(nullptr)), NetHTTPRequest1(&NetHTTPClient1),
      NetHTTPRequest2(&NetHTTPClient1), NetHTTPRequest3(&NetHTTPClient1),
      provider(NetHTTPClient1, NetHTTPRequest1, NetHTTPRequest2, NetHTTPRequest3, XMLDocument1)
{
    setObjectName("Zorel_TecNet_PreluareComenzi");
    setWindowTitle("Zorel_TecNet_PreluareComenziNou");
    resize(934, 480);

    NetHTTPClient1.setConnectTimeout(60000);
    NetHTTPClient1.setSendTimeout(60000);
    NetHTTPClient1.setResponseTimeout(60000);
    NetHTTPClient1.setTls12Only(true);
    // runView exists only once buildControls has run inside buildForm, which is why the destructor
    // checks formBuilt().
    buildForm([this] { buildControls(); });
}

void TZorel_TecNet_PreluareComenzi::buildControls()
{
    IntakeWindowParts parts = buildIntakeWindow(this, QStringLiteral("Preluare comenzi Clienti prin EDI TecNet"),
                                                {QStringLiteral("Get Lista Mesaje"), QStringLiteral("Preia comenzi")});
    Label1 = parts.title;
    Button1 = parts.buttons.at(0);
    Button2 = parts.buttons.at(1);
    StringGrid1 = parts.grid;
    // Placed in the header band at x 520: the buttons sit at 8 and 176, each 161 wide, so the
    // second ends at 337.
    runView = new intake::IntakeRunView(parts.header, 520, {Button1, Button2});
    LabelStatus = parts.status;
    QFont titleFont = Label1->font();
    titleFont.setPointSize(17);
    Label1->setFont(titleFont);
    Label1->setStyleSheet(QStringLiteral("color: %1;").arg(kTomato));
    // Overrides the geometry the shared layout gave the title, to make room for the larger font.
    Label1->setGeometry(8, 0, 600, 30);
    setFocusProxy(Button1);
    Button1->setFocus();

    dsComenzi = makeResultTable(this);
    LinkGridToDataSourceBindSourceDB1 = bindResultGrid(StringGrid1, dsComenzi);

    connect(Button1, &QPushButton::clicked, this, guarded(this, &TZorel_TecNet_PreluareComenzi::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TZorel_TecNet_PreluareComenzi::Button2Click));
}

// the run's thread uses the window's members: it ends before they go
TZorel_TecNet_PreluareComenzi::~TZorel_TecNet_PreluareComenzi()
{
    if (formBuilt())
        runView->action().stopAndWait();
}

void TZorel_TecNet_PreluareComenzi::FormShow()
{
    // The connection is set on each show, before the configuration is read through it.
    dsFirmaServiciiWeb.setConnection(&dmCon->conQel);
    const TecNetConfig c = loadConfig(dsFirmaServiciiWeb);
    urlDownload = c.urlDownload;
    urlUpload = c.urlUpload;
    userName = c.userName;
    userPass = c.userPass;
}

TecNetConfig TZorel_TecNet_PreluareComenzi::config() const
{
    return {urlDownload, urlUpload, userName, userPass};
}

bool TZorel_TecNet_PreluareComenzi::canClose()
{
    return runView->confirmClose();
}

void TZorel_TecNet_PreluareComenzi::Button1Click()
{
    // The settings come from the members FormShow filled, so a click before FormShow passes empty
    // ones.
    provider.setConfig(config());
    // Shared by both lambdas so the outcome lives until both are gone: the first writes it, the
    // second reads it.
    auto listed = std::make_shared<TecNetLegacyIntake::ListOutcome>();
    runView->start([this, listed] { *listed = provider.list(); },
                   [this, listed] {
                       // Whether or not the listing succeeded, the grid is refreshed and the
                       // status shows the table's current row count.
                       if (listed->ids)
                           fillResultTable(*dsComenzi, std::move(*listed->ids));
                       else
                           ErrorBox::showMessage(listed->error);
                       LinkGridToDataSourceBindSourceDB1->refresh();
                       LabelStatus->setText(QStringLiteral("Lista de mesaje a fost preluata. nr.=") +
                                            QString::number(dsComenzi->recordCount()));
                   },
                   false);
}

void TZorel_TecNet_PreluareComenzi::Button2Click()
{
    LabelStatus->setText(QStringLiteral("Wait..."));
    // The run starts from the table's first row.
    dsComenzi->first();
    provider.setConfig(config());
    // runTecNetIntake expects the provider to be set up: configuration first, then prepareRun.
    provider.prepareRun();
    runTecNetIntake(*runView, provider, *dsComenzi, *LinkGridToDataSourceBindSourceDB1, *LabelStatus);
}
