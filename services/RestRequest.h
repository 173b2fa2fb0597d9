#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zorel {

class RestClient;
class RestResponse;

enum class RestMethod { Get, Post };

// A request field. The program only adds fields of the kind "GET/POST" with encoding on.
struct RestParameter {
    QString name;
    QString value;
    bool doNotEncode = false;
};

// The request side of the REST request component: method and form fields, sent to the
// client's base URL by Execute, which fills the bound response.
class RestRequest {
public:
    RestRequest(RestClient* client, RestResponse* response);
    // A request of another client and response with the method, fields and settings of other.
    RestRequest(RestClient* client, RestResponse* response, const RestRequest& other);

    RestClient* client() const { return client_; }
    RestResponse* response() const { return response_; }

    void setMethod(RestMethod method) { method_ = method; }
    RestMethod method() const { return method_; }

    const QList<RestParameter>& Params() const { return params_; }
    void clearParams();
    // Adds a "GET/POST" field at the end; a field of the same name (any case) is removed first.
    void addParameter(const QString& name, const QString& value);
    void addParameter(const RestParameter& parameter);
    // Changes the value of an existing field in place; throws zorel::Error when there is none.
    void setParamValue(const QString& name, const QString& value);

    // Settings that are either assigned or inherited from the client (see Execute).
    void setAccept(const QString& value);
    void setAcceptCharset(const QString& value);
    void setConnectTimeout(int ms);
    void setReadTimeout(int ms);
    const QString& Accept() const { return accept_; }
    const QString& AcceptCharset() const { return acceptCharset_; }
    int ConnectTimeout() const { return connectTimeout_; }
    int ReadTimeout() const { return readTimeout_; }

    // Sends the request and reads the reply into the response. Returns for a status below 500
    // (or any status when the client's RaiseExceptionOn500 is false); raises the status line
    // ("HTTP/1.1 503 Service Unavailable") with the reply kept for 500 and above; raises
    // "REST request failed: ..." wrapping the transport or decoding error otherwise.
    void Execute();

private:
    RestClient* client_;
    RestResponse* response_;
    RestMethod method_ = RestMethod::Get;
    QList<RestParameter> params_;
    QString accept_;
    QString acceptCharset_;
    int connectTimeout_ = 30000;
    int readTimeout_ = 30000;
    bool acceptAssigned_ = false;
    bool acceptCharsetAssigned_ = false;
    bool connectTimeoutAssigned_ = false;
    bool readTimeoutAssigned_ = false;
};

} // namespace zorel
