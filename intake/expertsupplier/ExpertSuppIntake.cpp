/*
 * Carries out the provider side of an order run over one protocol object. list() checks the list
 * reply and turns its rows into messages. fetch() downloads and decodes each message,
 * acknowledge() confirms it with its body's MD5, and remove() downloads and confirms a document
 * without taking it in. Every download goes through one request prepared by prepareDownload, which
 * list(), remove() and the Transport constructor set up. The anonymous Transport builds a second
 * protocol object and provider from the window's, so requests can run on another thread, and
 * returns its cookies to the window's clients when destroyed.
 */
#include "ExpertSuppIntake.h"
#include "Error.h"
#include "ExpertSuppDocument.h"
#include "MemTable.h"

namespace zorel {
namespace {

// A second set of the window's download and confirm components, with their settings and
// cookies, for requests in flight beside the window's own.
class Transport : public intake::ProviderTransport {
public:
    // intake_ is built over this transport's own rest_, which is declared before it and so exists
    // first.
    Transport(ExpertSuppProtocol& window, const DbQuery& procedure, const QString& baseURL, const QString& key)
        : window_(window), intake_(rest_, procedure)
    {
        // Copying the window's clients carries over their settings and cookies, so this thread's
        // requests keep the same session.
        rest_.RESTClient2.copyFrom(window.RESTClient2);
        rest_.RESTClient3.copyFrom(window.RESTClient3);
        intake_.setSettings(baseURL, key);
        // Prepared once here; each fetch() then sets only the document identifier.
        rest_.prepareDownload(baseURL, key);
    }
    ~Transport() override
    {
        // Runs after RequestPool has ended this transport's thread, so the cookies gathered there
        // flow back to the window's clients.
        window_.RESTClient2.takeCookiesOf(rest_.RESTClient2);
        window_.RESTClient3.takeCookiesOf(rest_.RESTClient3);
    }

private:
    intake::IntakeTransport& provider() override { return intake_; }

    ExpertSuppProtocol& window_;
    ExpertSuppProtocol rest_;
    ExpertSuppIntake intake_;
};

} // namespace

DbQuery makeExpertSuppProcedureQuery(DbConnection* connection)
{
    return DbQuery(QStringLiteral("o_exp_sup_preluare_cmd_c"), connection,
                   {QStringLiteral("SELECT * FROM o_exp_sup_preluare_cmd_c(:pemitent, :pcmdc)")});
}

ExpertSuppIntake::ExpertSuppIntake(ExpertSuppProtocol& rest, const DbQuery& procedure) : rest_(rest), procedure_(procedure)
{
}

void ExpertSuppIntake::setSettings(const QString& baseURL, const QString& key)
{
    baseURL_ = baseURL;
    key_ = key;
}

QList<intake::IntakeMessage> ExpertSuppIntake::list(const std::function<void()>& pastChecks)
{
    const int listStatus = rest_.listDocuments(baseURL_, key_);
    // A non-200 status, an "error" flag and a zero count each stop the run before pastChecks() is
    // called; a zero count raises NoNewOrders, so a caller can tell "nothing waiting" from a
    // failure.
    if (listStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(1.ListDocuments), StatusCode=") + QString::number(listStatus));
    if (rest_.listError())
        throw Error(QStringLiteral("Err: mesaj de eroare EDI ExpertSupp(1.1 ListDocuments)=") + rest_.listErrorMessage());
    if (rest_.listCount() == 0)
        throw NoNewOrders(QStringLiteral("nu sunt comenzi noi"));
    // Reached only once all three checks have passed.
    pastChecks();

    // Rereads the same reply with "documents" as the root, so the table now holds one row per
    // document.
    rest_.selectDocuments();
    MemTable& list = rest_.FDMemTableDocList;
    QList<intake::IntakeMessage> messages;
    // Identifier and type are cut to kExpertSuppIdWidth (100) characters to fit the result table's
    // columns.
    for (list.first(); !list.eof(); list.next())
        messages.append({cutToWidth(list.asString(QStringLiteral("documentId")), kExpertSuppIdWidth),
                         cutToWidth(list.asString(QStringLiteral("documentType")), kExpertSuppIdWidth)});
    // The downloads that follow use the base address and key this list used.
    rest_.prepareDownload(baseURL_, key_);
    return messages;
}

std::unique_ptr<intake::IntakeTransport> ExpertSuppIntake::openTransport()
{
    return std::make_unique<Transport>(rest_, procedure_, baseURL_, key_);
}

intake::FetchedDocument ExpertSuppIntake::fetch(const intake::IntakeMessage& message)
{
    // A body that arrived but cannot be read has already been raised as UnreadableDocument; any
    // other reply reaches here with its status.
    const int downloadStatus = downloadKeepingBody(message.id);
    if (downloadStatus != 200)
        throw intake::ProviderStatusError(
            QStringLiteral("Err: Apel EDI ExpertSupp(2), StatusCode=") + QString::number(downloadStatus), downloadStatus);
    intake::FetchedDocument document;
    try {
        // the document's bytes, any content coding removed; strict UTF-8 decoding loses nothing of them
        document.raw = rest_.downloadedBody();
        // A decoding Error becomes UnreadableDocument carrying the received bytes, inflated where
        // possible.
        document.text = decodeExpertSuppDocument(document.raw);
    } catch (const Error& e) {
        throw intake::UnreadableDocument(e, rest_.receivedBody());
    }
    return document;
}

int ExpertSuppIntake::downloadKeepingBody(const QString& documentId)
{
    try {
        // RESTClient2 raises on statuses of 500 and above and on failed replies.
        return rest_.download(documentId);
    } catch (const Error& e) {
        // a body that arrived but is not the text its type declares
        if (rest_.RESTResponse2.RawBytes.isEmpty())
            throw;
        // Only when some bytes arrived; with none the original error goes up unchanged.
        throw intake::UnreadableDocument(e, rest_.receivedBody());
    }
}

intake::ProcedureCall ExpertSuppIntake::procedure() const
{
    return {procedure_.name(), procedure_.sql(), procedure_.declaredFields()};
}

// The window reads none of the outputs; the journal keeps those the procedure gives.
intake::ProcedureResult ExpertSuppIntake::readProcedure(const DbQuery& query) const
{
    intake::ProcedureResult result;
    // With no row, or without one of the columns, the matching output stays empty.
    if (query.isEmpty())
        return result;
    if (query.hasField(QStringLiteral("pdatadoc")))
        result.date = query.value(QStringLiteral("pdatadoc")).toDate();
    if (query.hasField(QStringLiteral("ptipdoc")))
        result.type = query.asString(QStringLiteral("ptipdoc"));
    if (query.hasField(QStringLiteral("pnrdoc")))
        result.number = query.asString(QStringLiteral("pnrdoc"));
    return result;
}

QString ExpertSuppIntake::acceptedText(const intake::ProcedureResult&) const
{
    return QStringLiteral("Preluat");
}

QString ExpertSuppIntake::alreadyAcceptedText(const intake::ProcedureResult& result) const
{
    // Example: a result number of 123 gives "Preluat anterior (nr = 123)".
    return QStringLiteral("Preluat anterior (nr = ") + result.number + u')';
}

intake::AckResult ExpertSuppIntake::acknowledge(const intake::IntakeMessage& message,
                                                const intake::FetchedDocument& document, const QString& rowText)
{
    int confirmStatus = 0;
    try {
        // Computed over document.raw, the bytes before decoding; for a body that decoded this
        // equals the checksum of its text.
        const QString md5 = expertSuppBodyChecksum(document.raw);
        confirmStatus = rest_.confirm(baseURL_, key_, message.id, md5);
        if (confirmStatus != 200)
            throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(3), StatusCode=") + QString::number(confirmStatus));
    } catch (const Error& e) {
        // Any Error, a non-200 status included, becomes a refused outcome carrying its message
        // twice and the status seen; when confirm() itself throws, the status stays 0.
        return {false, e.message(), e.message(), confirmStatus};
    }
    // "Preluat" becomes "Preluat si sters"
    return {true, rowText + QStringLiteral(" si sters"), {}};
}

QByteArray ExpertSuppIntake::remove(const QString& documentId)
{
    // Prepared here, so removal works without a list() having run first.
    rest_.prepareDownload(baseURL_, key_);
    int downloadStatus = 0;
    try {
        downloadStatus = downloadKeepingBody(documentId);
    } catch (const intake::UnreadableDocument&) {
        // a document that is not text is removed all the same: the checksum is over its bytes
        if (rest_.RESTResponse2.StatusCode != 200)
            throw;
        // An unreadable body with status 200 still counts as downloaded, so it can be confirmed;
        // any other unreadable reply is rethrown.
        downloadStatus = 200;
    }
    if (downloadStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(2), StatusCode=") + QString::number(downloadStatus));
    // over the body's bytes: a document that is not UTF-8 can be removed too
    const QByteArray body = rest_.receivedBody();
    // Example: a non-UTF-8 body with status 200 reaches here, and its received bytes give the
    // checksum.
    const int confirmStatus = rest_.confirm(baseURL_, key_, documentId, expertSuppBodyChecksum(body));
    if (confirmStatus != 200)
        throw Error(QStringLiteral("Err: Apel EDI ExpertSupp(3), StatusCode=") + QString::number(confirmStatus));
    // The confirmed bytes go back to the caller for its record of the removal.
    return body;
}

} // namespace zorel
