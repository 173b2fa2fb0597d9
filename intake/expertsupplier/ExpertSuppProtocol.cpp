/*
 * Sends the list, download and confirm operations as form POSTs, each on its own client, request
 * and response. The constructor fixes each client's behaviour: the list and download clients raise
 * on 500 and above. The confirm client returns every status and gets a connect and read timeout of
 * its own. The list reply reaches callers through FDMemTableDocList via the adapter. It arrives
 * first as one row for the checks, then, after selectDocuments(), as one row per document.
 */
#include "ExpertSuppProtocol.h"
#include "Error.h"
#include "ExpertSuppDocument.h"
#include "Inflate.h"

namespace zorel {

namespace {

const QString kKey = QStringLiteral("key");
const QString kDocumentId = QStringLiteral("documentId");

// Parameters are cleared on each call, so fields from an earlier call on the same request are not
// sent again.
void startPost(RestClient& client, RestRequest& request, const QString& url)
{
    client.setBaseURL(url);
    request.setMethod(RestMethod::Post);
    request.clearParams();
}

} // namespace

ExpertSuppProtocol::ExpertSuppProtocol()
{
    RESTClient1.RaiseExceptionOn500 = true;
    RESTClient2.RaiseExceptionOn500 = true;
    RESTClient3.RaiseExceptionOn500 = false;
    // Prefers JSON, then plain text, then HTML for the confirmation's reply.
    RESTClient3.Accept = QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,");
    RESTClient3.AcceptCharset = QStringLiteral("utf-8, *;q=0.8");
    // kConfirmTimeoutMs is 10000: connecting and reading each wait at most 10 seconds.
    RESTRequest3.setConnectTimeout(kConfirmTimeoutMs);
    RESTRequest3.setReadTimeout(kConfirmTimeoutMs);

    // Bound once; listDocuments and selectDocuments change only the adapter's root element.
    RESTResponseDataSetAdapter1.setDataSet(&FDMemTableDocList);
    RESTResponseDataSetAdapter1.setResponse(&RESTResponse1);
}

int ExpertSuppProtocol::listDocuments(const QString& baseURL, const QString& key)
{
    startPost(RESTClient1, RESTRequest1, baseURL + kListPath);
    RESTRequest1.addParameter(kKey, key);
    RESTRequest1.addParameter(QStringLiteral("documentType"), kOrders);
    // An empty root takes the whole reply as the single row that listError, listErrorMessage and
    // listCount read.
    RESTResponseDataSetAdapter1.setRootElement(QString());
    RESTRequest1.Execute();
    return RESTResponse1.StatusCode;
}

bool ExpertSuppProtocol::listError() const
{
    return FDMemTableDocList.asBoolean(QStringLiteral("error"));
}

QString ExpertSuppProtocol::listErrorMessage() const
{
    return FDMemTableDocList.asString(QStringLiteral("errorMessage"));
}

qlonglong ExpertSuppProtocol::listCount() const
{
    return FDMemTableDocList.asInteger(QStringLiteral("count"));
}

void ExpertSuppProtocol::selectDocuments()
{
    RESTResponseDataSetAdapter1.setRootElement(QStringLiteral("documents"));
}

void ExpertSuppProtocol::prepareDownload(const QString& baseURL, const QString& key)
{
    startPost(RESTClient2, RESTRequest2, baseURL + kDownloadPath);
    RESTRequest2.addParameter(kKey, key);
    // documentId is added empty, so download() only has to set its value.
    RESTRequest2.addParameter(kDocumentId, QString());
}

int ExpertSuppProtocol::download(const QString& documentId)
{
    RESTRequest2.setParamValue(kDocumentId, documentId);
    RESTRequest2.Execute();
    return RESTResponse2.StatusCode;
}

QByteArray ExpertSuppProtocol::downloadedBody() const
{
    // A content coding that the service or a proxy put on the reply is not part of the document.
    return inflateBody(RESTResponse2.RawBytes, RESTResponse2.ContentEncoding.toLatin1());
}

QByteArray ExpertSuppProtocol::receivedBody() const
{
    try {
        return downloadedBody();
    } catch (const Error&) {
        return RESTResponse2.RawBytes; // a content coding that does not inflate: the bytes as they came
    }
}

QString ExpertSuppProtocol::downloadedText() const
{
    return decodeExpertSuppDocument(downloadedBody());
}

int ExpertSuppProtocol::confirm(const QString& baseURL, const QString& key, const QString& documentId,
                                const QString& md5)
{
    startPost(RESTClient3, RESTRequest3, baseURL + kConfirmPath);
    RESTRequest3.addParameter(kKey, key);
    RESTRequest3.addParameter(kDocumentId, documentId);
    RESTRequest3.addParameter(QStringLiteral("md5"), md5);
    RESTRequest3.Execute();
    return RESTResponse3.StatusCode;
}

} // namespace zorel
