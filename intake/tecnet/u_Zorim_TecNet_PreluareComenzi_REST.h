#pragma once

#include "DbQuery.h"
#include "FormWindow.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TecNetRestIntake.h"
#include "TecNetXmlDocument.h"

class QLabel;
class QPushButton;
class QTableView;

namespace zorel {
class GridBinding;
class MemTable;
}
namespace zorel::intake {
class IntakeRunView;
}

// TecNet order intake: lists the waiting order messages, takes each order into the ERP
// and acknowledges it. The work runs off the window's thread; the rows fill in as it goes.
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
    // the list, the run and "Sterge Mesaj" over the components above, off the window's thread
    zorel::tecnet::TecNetRestIntake provider;
    zorel::intake::IntakeRunView* runView;

protected:
    void FormShow() override;
    bool canClose() override;

private:
    void buildControls();
    zorel::tecnet::TecNetConfig config() const;

    QString urlDownload;
    QString urlUpload;
    QString userName;
    QString userPass;
};

extern TZorim_TecNet_PreluareComenzi_REST* Zorim_TecNet_PreluareComenzi_REST;
