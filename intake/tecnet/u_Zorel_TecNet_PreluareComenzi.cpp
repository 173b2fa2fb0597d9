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
#include "u_dmCon.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace zorel;
using namespace zorel::tecnet;

TZorel_TecNet_PreluareComenzi* Zorel_TecNet_PreluareComenzi = nullptr;

namespace {

const QString kOutcomeField = QStringLiteral("mesaj_preluare");
const QString kIdField = QStringLiteral("id_comanda");

} // namespace

TZorel_TecNet_PreluareComenzi::TZorel_TecNet_PreluareComenzi(QWidget* parent)
    : FormWindow(parent), dsFirmaServiciiWeb(makeConfigQuery(nullptr)), NetHTTPRequest1(&NetHTTPClient1),
      NetHTTPRequest2(&NetHTTPClient1), NetHTTPRequest3(&NetHTTPClient1)
{
    setObjectName("Zorel_TecNet_PreluareComenzi");
    setWindowTitle("Zorel_TecNet_PreluareComenziNou");
    resize(934, 480);

    IntakeWindowParts parts = buildIntakeWindow(this, QStringLiteral("Preluare comenzi Clienti prin EDI TecNet"),
                                                {QStringLiteral("Get Lista Mesaje"), QStringLiteral("Preia comenzi")});
    Label1 = parts.title;
    Button1 = parts.buttons.at(0);
    Button2 = parts.buttons.at(1);
    StringGrid1 = parts.grid;
    LabelStatus = parts.status;
    QFont titleFont = Label1->font();
    titleFont.setPointSize(17);
    Label1->setFont(titleFont);
    Label1->setStyleSheet(QStringLiteral("color: %1;").arg(kTomato));
    Label1->setGeometry(8, 0, 600, 30);
    setFocusProxy(Button1);
    Button1->setFocus();

    dsComenzi = makeResultTable(this);
    LinkGridToDataSourceBindSourceDB1 = bindResultGrid(StringGrid1, dsComenzi);

    NetHTTPClient1.setConnectTimeout(60000);
    NetHTTPClient1.setSendTimeout(60000);
    NetHTTPClient1.setResponseTimeout(60000);
    NetHTTPClient1.setTls12Only(true);
    NetHTTPClient1.setAuthHandler([this](bool isProxy, QString& user, QString& password) {
        return NetHTTPClient1AuthEvent(isProxy, user, password);
    });

    NetHTTPRequest1.OnRequestCompleted = [this](const PlainHttpReply& r) { NetHTTPRequest1RequestCompleted(r); };
    NetHTTPRequest1.OnRequestError = [this](const QString& e) { NetHTTPRequest1RequestError(e); };
    NetHTTPRequest2.OnRequestCompleted = [this](const PlainHttpReply& r) { NetHTTPRequest2RequestCompleted(r); };
    NetHTTPRequest2.OnRequestError = [this](const QString& e) { NetHTTPRequest2RequestError(e); };
    NetHTTPRequest3.OnRequestCompleted = [this](const PlainHttpReply& r) { NetHTTPRequest3RequestCompleted(r); };
    NetHTTPRequest3.OnRequestError = [this](const QString& e) { NetHTTPRequest3RequestError(e); };

    connect(Button1, &QPushButton::clicked, this, guarded(this, &TZorel_TecNet_PreluareComenzi::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TZorel_TecNet_PreluareComenzi::Button2Click));
}

TZorel_TecNet_PreluareComenzi::~TZorel_TecNet_PreluareComenzi() = default;

void TZorel_TecNet_PreluareComenzi::FormShow()
{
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

void TZorel_TecNet_PreluareComenzi::prepare(NetHttpRequest& request)
{
    request.MethodString = QStringLiteral("Post");
    request.setHeader("Accept-Encoding", "UTF-8");
}

void TZorel_TecNet_PreluareComenzi::setOutcome(const QString& text)
{
    dsComenzi->edit();
    dsComenzi->setValue(kOutcomeField, text);
    dsComenzi->post();
}

bool TZorel_TecNet_PreluareComenzi::NetHTTPClient1AuthEvent(bool isProxy, QString& user, QString& password)
{
    if (isProxy)
        return false;
    user = userName;
    password = userPass;
    return true;
}

void TZorel_TecNet_PreluareComenzi::Button1Click()
{
    const QByteArray body = legacyBody(listRequestFields(config()));
    NetHTTPClient1.setHeader("Content-Type", "application/x-www-form-urlencoded");
    prepare(NetHTTPRequest1);
    NetHTTPRequest1.post(urlDownload, body);

    LinkGridToDataSourceBindSourceDB1->refresh();
    LabelStatus->setText(QStringLiteral("Lista de mesaje a fost preluata. nr.=") + QString::number(dsComenzi->recordCount()));
}

void TZorel_TecNet_PreluareComenzi::NetHTTPRequest1RequestCompleted(const PlainHttpReply& reply)
{
    if (reply.StatusCode != 200)
        throw Error(QStringLiteral("err = Apel EDI Tecnet, StatusText=") + reply.StatusText);
    XMLDocument1.close();
    try {
        XMLDocument1.loadFromText(reply.bodyText());
    } catch (const Error& e) {
        throw Error(QStringLiteral("eroare incarcare raspuns XML de la server TECNET=") + e.message());
    }
    // every identifier is read before the table is emptied: a faulty list keeps the previous rows
    QStringList ids;
    try {
        ids = readOrderMessageIds(XMLDocument1);
    } catch (...) {
        XMLDocument1.close();
        throw;
    }
    fillResultTable(*dsComenzi, std::move(ids));
    XMLDocument1.close();
}

void TZorel_TecNet_PreluareComenzi::NetHTTPRequest1RequestError(const QString& error)
{
    ErrorBox::showMessage(QStringLiteral("Eroare la apel EDI TecNet(HttpMsgListOfMessagesToDownload) =") + error);
}

void TZorel_TecNet_PreluareComenzi::Button2Click()
{
    LabelStatus->setText(QStringLiteral("Wait..."));
    QCoreApplication::processEvents();

    dsComenzi->first();
    NetHTTPClient1.setHeader("Content-Type", "application/x-www-form-urlencoded");
    prepare(NetHTTPRequest2);
    prepare(NetHTTPRequest3);
    spPreluareComanda.setConnection(&dmCon->conQel);

    while (!dsComenzi->eof()) {
        NetHTTPRequest2.post(urlDownload, legacyBody(fetchRequestFields(config(), dsComenzi->asString(kIdField))));
        dsComenzi->next();
    }

    LinkGridToDataSourceBindSourceDB1->refresh();
    LabelStatus->setText(QStringLiteral("Comenzile au fost preluate"));
}

void TZorel_TecNet_PreluareComenzi::NetHTTPRequest2RequestCompleted(const PlainHttpReply& reply)
{
    if (reply.StatusCode != 200) {
        setOutcome(reply.StatusText);
        return;
    }
    XMLDocument1.loadFromText(reply.bodyText());
    const QString order = decodeOrderDocument(readFetchPayload(XMLDocument1));

    bool failed = false;
    QString errorText;
    TecNetOrderProcedure::Result result;
    try {
        result = spPreluareComanda.execute(dmCon->glUser, order);
    } catch (const Error& e) {
        failed = true;
        errorText = e.message().isEmpty() ? e.innermostMessage() : e.message();
    }
    setOutcome(failed ? errorText : successOutcome(result));

    if (!failed)
        NetHTTPRequest3.post(urlDownload, legacyBody(acknowledgeRequestFields(config(), dsComenzi->asString(kIdField))));
}

void TZorel_TecNet_PreluareComenzi::NetHTTPRequest2RequestError(const QString& error)
{
    setOutcome(error);
}

void TZorel_TecNet_PreluareComenzi::NetHTTPRequest3RequestCompleted(const PlainHttpReply&)
{
    // the acknowledge reply's status is not examined
    setOutcome(dsComenzi->asString(kOutcomeField) + kAcknowledgedSuffix);
}

void TZorel_TecNet_PreluareComenzi::NetHTTPRequest3RequestError(const QString& error)
{
    setOutcome(dsComenzi->asString(kOutcomeField) + QStringLiteral(", errApelMarcheazaSters") + error);
}
