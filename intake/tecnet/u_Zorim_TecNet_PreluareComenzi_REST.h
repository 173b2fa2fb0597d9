#pragma once

#include "DbQuery.h"
#include "FormWindow.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TecNetOrderProcedure.h"
#include "TecNetRequests.h"
#include "TecNetXmlDocument.h"

class QLabel;
class QPushButton;
class QTableView;

namespace zorel {
class GridBinding;
class MemTable;
}

// TecNet order intake: lists the waiting order messages, takes each order into the ERP
// and acknowledges it.
class TZorim_TecNet_PreluareComenzi_REST : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorim_TecNet_PreluareComenzi_REST(QWidget* parent = nullptr);
    ~TZorim_TecNet_PreluareComenzi_REST() override;

    void Button1Click();
    void Button2Click();
    void Button3Click();

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QTableView* StringGrid1;
    QLabel* LabelStatus;

    zorel::DbQuery dsFirmaServiciiWeb;
    zorel::MemTable* dsComenzi;
    zorel::GridBinding* LinkGridToDataSourceBindSourceDB1;
    zorel::tecnet::TecNetXmlDocument XMLDocument1;
    zorel::RestClient RESTClient1;
    zorel::RestResponse RESTResponse1;
    zorel::RestResponse RESTResponse2;
    zorel::RestRequest RESTRequest1;
    zorel::RestRequest RESTRequest2;
    zorel::tecnet::TecNetOrderProcedure spPreluareComanda;

protected:
    void FormShow() override;

private:
    zorel::tecnet::TecNetConfig config() const;
    void acknowledge(const QString& idMessage);

    QString urlDownload;
    QString urlUpload;
    QString userName;
    QString userPass;
};

extern TZorim_TecNet_PreluareComenzi_REST* Zorim_TecNet_PreluareComenzi_REST;
