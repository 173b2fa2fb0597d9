#pragma once

#include "JsonTableAdapter.h"
#include "MemTable.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"

#include <QString>

namespace zorel {

// The three operations of the ExpertSupplier document service, each with a web client,
// a request and a reply of its own so that no setting or reply of one touches another.
// Every call is a form POST to the base address followed by the operation's path,
// carrying exactly the operation's fields. The calls return the reply's status; what a
// status means is the caller's decision.
class ExpertSuppProtocol {
public:
    static inline const QString kListPath = QStringLiteral("/ListDocuments");
    static inline const QString kDownloadPath = QStringLiteral("/DownloadDocument");
    static inline const QString kConfirmPath = QStringLiteral("/ConfirmDocument");
    static inline const QString kOrders = QStringLiteral("ORDERS");
    static constexpr int kConfirmTimeoutMs = 10000;

    ExpertSuppProtocol();
    ExpertSuppProtocol(const ExpertSuppProtocol&) = delete;
    ExpertSuppProtocol& operator=(const ExpertSuppProtocol&) = delete;

    // List: the whole reply is taken into FDMemTableDocList as one row while it arrives, so a
    // body that is not JSON fails here whatever the status; 500 and above fail with the
    // client's status error.
    int listDocuments(const QString& baseURL, const QString& key);
    // Read from the list row: "error" (T/t/Y/y), "errorMessage", "count" (decimal).
    bool listError() const;
    QString listErrorMessage() const;
    qlonglong listCount() const;
    // Second pass over the same reply: one row per element of "documents".
    void selectDocuments();

    // Download: prepared once with both fields; download() then changes only "documentId".
    void prepareDownload(const QString& baseURL, const QString& key);
    int download(const QString& documentId);
    // The last downloaded document's bytes: the body, inflated when the reply's
    // Content-Encoding is exactly "gzip" or "deflate".
    QByteArray downloadedBody() const;
    // The same read as strict UTF-8.
    QString downloadedText() const;
    // The last download's body as far as it can be read: inflated, or as received when it
    // cannot be (whatever arrived is kept).
    QByteArray receivedBody() const;

    // Confirm: every status, 500 and above included, comes back to the caller.
    int confirm(const QString& baseURL, const QString& key, const QString& documentId, const QString& md5);

    RestClient RESTClient1;
    RestResponse RESTResponse1;
    RestRequest RESTRequest1{&RESTClient1, &RESTResponse1};
    MemTable FDMemTableDocList{QStringLiteral("FDMemTableDocList")};
    JsonTableAdapter RESTResponseDataSetAdapter1;

    RestClient RESTClient2;
    RestResponse RESTResponse2;
    RestRequest RESTRequest2{&RESTClient2, &RESTResponse2};

    RestClient RESTClient3;
    RestResponse RESTResponse3;
    RestRequest RESTRequest3{&RESTClient3, &RESTResponse3};
};

} // namespace zorel
