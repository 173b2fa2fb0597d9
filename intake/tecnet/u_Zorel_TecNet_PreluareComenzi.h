#pragma once

#include "DbQuery.h"
#include "FormWindow.h"
#include "NetHttpRequest.h"
#include "PlainHttpClient.h"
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

// The earlier TecNet intake window: hand-built request bodies over the plain HTTP client,
// outcomes delivered through the requests' completion and error events.
class TZorel_TecNet_PreluareComenzi : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorel_TecNet_PreluareComenzi(QWidget* parent = nullptr);
    ~TZorel_TecNet_PreluareComenzi() override;

    void Button1Click();
    void Button2Click();

    bool NetHTTPClient1AuthEvent(bool isProxy, QString& user, QString& password);
    void NetHTTPRequest1RequestCompleted(const zorel::PlainHttpReply& reply);
    void NetHTTPRequest1RequestError(const QString& error);
    void NetHTTPRequest2RequestCompleted(const zorel::PlainHttpReply& reply);
    void NetHTTPRequest2RequestError(const QString& error);
    void NetHTTPRequest3RequestCompleted(const zorel::PlainHttpReply& reply);
    void NetHTTPRequest3RequestError(const QString& error);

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
    zorel::tecnet::TecNetOrderProcedure spPreluareComanda;

protected:
    void FormShow() override;

private:
    zorel::tecnet::TecNetConfig config() const;
    void prepare(zorel::tecnet::NetHttpRequest& request);
    void setOutcome(const QString& text);

    QString urlDownload;
    QString urlUpload;
    QString userName;
    QString userPass;
};

extern TZorel_TecNet_PreluareComenzi* Zorel_TecNet_PreluareComenzi;
