#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "Error.h"
#include "ExpertSuppDocument.h"
#include "ExpertSuppSettings.h"
#include "GridBinding.h"
#include "Guard.h"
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

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setStyleSheet(zorel::kPressedTomatoStyle);
    return b;
}

QString statusText(int status)
{
    return QString::number(status);
}

} // namespace

TZorim_ExpertSupp_PreluareComenzi_REST::TZorim_ExpertSupp_PreluareComenzi_REST(QWidget* parent)
    : FormWindow(parent),
      dsFirmaServiciiWeb(QStringLiteral("dsFirmaServiciiWeb"), dmCon ? &dmCon->conQel : nullptr,
                         zorel::expertSuppConfigSql()),
      o_exp_sup_preluare_cmd_c(QStringLiteral("o_exp_sup_preluare_cmd_c"), dmCon ? &dmCon->conQel : nullptr,
                               {QStringLiteral("SELECT * FROM o_exp_sup_preluare_cmd_c(:pemitent, :pcmdc)")})
{
    setObjectName("Zorim_ExpertSupp_PreluareComenzi_REST");
    setWindowTitle("Zorim_ExpertSupp_PreluareComenzi_REST");
    resize(934, 480);

    dsFirmaServiciiWeb.declareFields(zorel::expertSuppConfigFields());
    dsEdiDoc.addColumn(kDocumentId, 100);
    dsEdiDoc.addColumn(kDocumentType, 100);
    dsEdiDoc.addColumn(kQelMsg, 10000);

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
    ButtonPreluareCmdC = makeButton("ButtonPreluareCmdC", "Preluare Comenzi", Layout1, {8, 32, 161, 44});
    ButtonStergeMesaj = makeButton("ButtonStergeMesaj", "Sterge Mesaj", Layout1, {344, 32, 161, 44});
    layout->addWidget(Layout1);

    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setAlternatingRowColors(true);
    StringGrid1->horizontalHeader()->setSectionsMovable(true);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    gridBinding = new zorel::GridBinding(StringGrid1, &dsEdiDoc, {{kDocumentId, 150}, {kDocumentType, 150}, {kQelMsg, 700}});
    gridBinding->setEditable(true);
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

void TZorim_ExpertSupp_PreluareComenzi_REST::FormShow()
{
    dsFirmaServiciiWeb.setConnection(&dmCon->conQel);
    const zorel::ExpertSuppSettings settings = zorel::loadExpertSuppSettings(dsFirmaServiciiWeb);
    baseURL = settings.baseURL;
    expertSuppKey = settings.key;
}

void TZorim_ExpertSupp_PreluareComenzi_REST::setRowMessage(const QString& text)
{
    dsEdiDoc.edit();
    dsEdiDoc.setValue(kQelMsg, text);
    dsEdiDoc.post();
}

void TZorim_ExpertSupp_PreluareComenzi_REST::ButtonPreluareCmdCClick()
{
    const int listStatus = rest.listDocuments(baseURL, expertSuppKey);
    if (listStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(1.ListDocuments), StatusCode=") + statusText(listStatus));
    if (rest.listError())
        throw Error(QStringLiteral("Err: mesaj de eroare EDI ExpertSupp(1.1 ListDocuments)=") + rest.listErrorMessage());
    if (rest.listCount() == 0)
        throw Error(QStringLiteral("nu sunt comenzi noi"));

    // the grid is redrawn once, when the run ends however it ends
    zorel::MemTable::UpdateBatch batch(dsEdiDoc);
    dsEdiDoc.close();
    dsEdiDoc.open();

    rest.selectDocuments();
    zorel::MemTable& list = rest.FDMemTableDocList;
    for (list.first(); !list.eof(); list.next()) {
        dsEdiDoc.append();
        dsEdiDoc.setValue(kDocumentId, list.asString(QStringLiteral("documentId")));
        dsEdiDoc.setValue(kDocumentType, list.asString(QStringLiteral("documentType")));
        dsEdiDoc.post();
    }

    rest.prepareDownload(baseURL, expertSuppKey);
    o_exp_sup_preluare_cmd_c.setConnection(&dmCon->conQel);
    for (dsEdiDoc.first(); !dsEdiDoc.eof(); dsEdiDoc.next()) {
        const int downloadStatus = rest.download(dsEdiDoc.asString(kDocumentId));
        if (downloadStatus != 200)
            throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(2), StatusCode=") + statusText(downloadStatus));
        const QString documentText = rest.downloadedText();
        o_exp_sup_preluare_cmd_c.setParam(QStringLiteral("pemitent"), dmCon->glUser);
        o_exp_sup_preluare_cmd_c.setParam(QStringLiteral("pcmdc"), documentText);
        // a failure from here on belongs to this document alone
        try {
            takeInCurrentRow(documentText);
        } catch (const Error& e) {
            setRowMessage(e.message());
        } catch (const std::exception& e) {
            setRowMessage(QString::fromUtf8(e.what()));
        }
    }

    LabelStatus->setText(QStringLiteral("Numar de documente prelucrate = ") + QString::number(dsEdiDoc.recordCount()));
}

void TZorim_ExpertSupp_PreluareComenzi_REST::takeInCurrentRow(const QString& documentText)
{
    o_exp_sup_preluare_cmd_c.refresh();
    setRowMessage(QStringLiteral("Preluat"));
    const QString md5 = zorel::expertSuppChecksum(documentText);
    const int confirmStatus = rest.confirm(baseURL, expertSuppKey, dsEdiDoc.asString(kDocumentId), md5);
    if (confirmStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(3), StatusCode=") + statusText(confirmStatus));
    setRowMessage(QStringLiteral("Preluat si sters"));
}

void TZorim_ExpertSupp_PreluareComenzi_REST::ButtonStergeMesajClick()
{
    if (!dsEdiDoc.isOpen() || dsEdiDoc.isEmpty())
        throw Error(QStringLiteral("Nu exista documente"));
    const QString documentId = dsEdiDoc.asString(kDocumentId);

    rest.prepareDownload(baseURL, expertSuppKey);
    const int downloadStatus = rest.download(documentId);
    if (downloadStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(2), StatusCode=") + statusText(downloadStatus));
    const QString md5 = zorel::expertSuppChecksum(rest.downloadedText());

    const int confirmStatus = rest.confirm(baseURL, expertSuppKey, documentId, md5);
    if (confirmStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(3), StatusCode=") + statusText(confirmStatus));
    setRowMessage(QStringLiteral("sters"));
}
