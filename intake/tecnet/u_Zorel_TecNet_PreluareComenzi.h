#pragma once

#include "DbQuery.h"
#include "FormWindow.h"
#include "NetHttpRequest.h"
#include "PlainHttpClient.h"
#include "TecNetLegacyIntake.h"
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

// The earlier TecNet intake window: hand-built request bodies over the plain HTTP client,
// outcomes delivered through the requests' completion and error events (TecNetLegacyIntake).
// The work runs off the window's thread; the rows fill in as it goes.
class TZorel_TecNet_PreluareComenzi : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorel_TecNet_PreluareComenzi(QWidget* parent = nullptr);
    ~TZorel_TecNet_PreluareComenzi() override;

    void Button1Click();
    void Button2Click();

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QTableView* StringGrid1;
    QLabel* LabelStatus;

    zorel::DbQuery dsFirmaServiciiWeb;
    zorel::MemTable* dsComenzi;
    zorel::GridBinding* LinkGridToDataSourceBindSourceDB1;
    zorel::tecnet::TecNetXmlDocument XMLDocument1;
    zorel::PlainHttpClient NetHTTPClient1;
    zorel::tecnet::NetHttpRequest NetHTTPRequest1;
    zorel::tecnet::NetHttpRequest NetHTTPRequest2;
    zorel::tecnet::NetHttpRequest NetHTTPRequest3;
    // the requests' events and the run, over the components above
    zorel::tecnet::TecNetLegacyIntake provider;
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

extern TZorel_TecNet_PreluareComenzi* Zorel_TecNet_PreluareComenzi;
