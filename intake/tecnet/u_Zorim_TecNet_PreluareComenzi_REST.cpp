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
#include "u_dmCon.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace zorel;
using namespace zorel::tecnet;

TZorim_TecNet_PreluareComenzi_REST* Zorim_TecNet_PreluareComenzi_REST = nullptr;

namespace {

void fillRequest(RestRequest& request, const FormFields& fields)
{
    request.setMethod(RestMethod::Post);
    request.clearParams();
    for (const FormField& f : fields)
        request.addParameter(f.name, f.value);
}

} // namespace

TZorim_TecNet_PreluareComenzi_REST::TZorim_TecNet_PreluareComenzi_REST(QWidget* parent)
    : FormWindow(parent), dsFirmaServiciiWeb(makeConfigQuery(nullptr)), RESTRequest1(&RESTClient1, &RESTResponse1),
      RESTRequest2(&RESTClient1, &RESTResponse2)
{
    setObjectName("Zorim_TecNet_PreluareComenzi_REST");
    setWindowTitle("Zorim_TecNet_PreluareComenzi_REST");
    resize(934, 480);

    IntakeWindowParts parts = buildIntakeWindow(this, QStringLiteral("Preluare comenzi clienti TecNet(REST)"),
                                                {QStringLiteral("Get Lista Mesaje"), QStringLiteral("Preia comenzi"),
                                                 QStringLiteral("Sterge Mesaj")});
    Label1 = parts.title;
    Button1 = parts.buttons.at(0);
    Button2 = parts.buttons.at(1);
    Button3 = parts.buttons.at(2);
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

    dsComenzi = makeResultTable(this);
    LinkGridToDataSourceBindSourceDB1 = bindResultGrid(StringGrid1, dsComenzi);

    // the service's server errors are reported by the window's own status checks
    RESTClient1.RaiseExceptionOn500 = false;
    RESTClient1.Accept = QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,");
    RESTClient1.AcceptCharset = QStringLiteral("utf-8, *;q=0.8");
    // no time limit: the list and fetch wait as long as the service takes, and the
    // acknowledge inherits that from the client
    RESTRequest1.setConnectTimeout(0);
    RESTRequest1.setReadTimeout(0);

    connect(Button1, &QPushButton::clicked, this, guarded(this, &TZorim_TecNet_PreluareComenzi_REST::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TZorim_TecNet_PreluareComenzi_REST::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(this, &TZorim_TecNet_PreluareComenzi_REST::Button3Click));
}

TZorim_TecNet_PreluareComenzi_REST::~TZorim_TecNet_PreluareComenzi_REST() = default;

void TZorim_TecNet_PreluareComenzi_REST::FormShow()
{
    dsFirmaServiciiWeb.setConnection(&dmCon->conQel);
    const TecNetConfig c = loadConfig(dsFirmaServiciiWeb);
    urlDownload = c.urlDownload;
    urlUpload = c.urlUpload;
    userName = c.userName;
    userPass = c.userPass;
}

TecNetConfig TZorim_TecNet_PreluareComenzi_REST::config() const
{
    return {urlDownload, urlUpload, userName, userPass};
}

void TZorim_TecNet_PreluareComenzi_REST::Button1Click()
{
    RESTClient1.setBaseURL(urlDownload);
    fillRequest(RESTRequest1, listRequestFields(config()));
    RESTRequest1.Execute();
    if (RESTResponse1.StatusCode != 200)
        throw Error(QStringLiteral("Err: Apel EDI Tecnet, StatusCode=") + QString::number(RESTResponse1.StatusCode));

    try {
        XMLDocument1.loadFromUtf8(RESTResponse1.ContentUtf8());
    } catch (const Error& e) {
        throw Error(QStringLiteral("eroare incarcare raspuns XML de la server TECNET=") + e.message());
    }
    // read every identifier before the table is touched: a faulty list keeps the previous rows
    QStringList ids;
    try {
        ids = readOrderMessageIds(XMLDocument1);
    } catch (...) {
        XMLDocument1.close();
        throw;
    }
    XMLDocument1.close();

    fillResultTable(*dsComenzi, std::move(ids));
    LabelStatus->setText(QStringLiteral("au fos preluate Comenzi in numar de ") + QString::number(dsComenzi->recordCount()));
}

void TZorim_TecNet_PreluareComenzi_REST::Button2Click()
{
    LabelStatus->setText(QStringLiteral("Wait..."));
    QCoreApplication::processEvents();

    dsComenzi->first();
    RESTClient1.setBaseURL(urlDownload);
    fillRequest(RESTRequest1, fetchRequestFields(config(), QString()));
    spPreluareComanda.setConnection(&dmCon->conQel);

    while (!dsComenzi->eof()) {
        const QString id = dsComenzi->asString(QStringLiteral("id_comanda"));
        RESTRequest1.setParamValue(kIdMessageField, id);
        RESTRequest1.Execute();
        if (RESTResponse1.StatusCode != 200)
            throw Error(QStringLiteral("Err: Apel EDI Tecnet(1), StatusCode=") + QString::number(RESTResponse1.StatusCode));
        XMLDocument1.loadFromUtf8(RESTResponse1.ContentUtf8());
        const QString order = decodeOrderDocument(readFetchPayload(XMLDocument1));

        // a database failure is confined to this row; the run goes on
        bool failed = false;
        QString errorText;
        TecNetOrderProcedure::Result result;
        try {
            result = spPreluareComanda.execute(dmCon->glUser, order);
        } catch (const Error& e) {
            failed = true;
            errorText = e.message().isEmpty() ? e.innermostMessage() : e.message();
        }

        dsComenzi->edit();
        dsComenzi->setValue(QStringLiteral("mesaj_preluare"), failed ? errorText : successOutcome(result));
        dsComenzi->post();

        if (!failed) {
            acknowledge(id);
            if (RESTResponse2.StatusCode != 200)
                throw Error(QStringLiteral("Err: Apel EDI Tecnet(2), StatusCode=") +
                            QString::number(RESTResponse2.StatusCode));
            dsComenzi->edit();
            dsComenzi->setValue(QStringLiteral("mesaj_preluare"),
                                dsComenzi->asString(QStringLiteral("mesaj_preluare")) + kAcknowledgedSuffix);
            dsComenzi->post();
        }
        dsComenzi->next();
    }

    LinkGridToDataSourceBindSourceDB1->refresh();
    LabelStatus->setText(QStringLiteral("Comenzile au fost preluate"));
}

void TZorim_TecNet_PreluareComenzi_REST::Button3Click()
{
    if (!dsComenzi->isOpen() || dsComenzi->isEmpty())
        return;
    const QString id = dsComenzi->asString(QStringLiteral("id_comanda"));
    if (id.isEmpty())
        return;
    acknowledge(id);
    if (RESTResponse2.StatusCode != 200)
        throw Error(QStringLiteral("Err: Apel EDI Tecnet, StatusCode=") + QString::number(RESTResponse2.StatusCode));
    LabelStatus->setText(QStringLiteral("Comanda ") + id + QStringLiteral(", a fost marcata ca preluata."));
}

void TZorim_TecNet_PreluareComenzi_REST::acknowledge(const QString& idMessage)
{
    fillRequest(RESTRequest2, acknowledgeRequestFields(config(), idMessage));
    RESTRequest2.Execute();
}
