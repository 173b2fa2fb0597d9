#include "RestRequest.h"
#include "Error.h"

namespace zorel {

RestRequest::RestRequest(RestClient* client, RestResponse* response) : client_(client), response_(response) {}

void RestRequest::clearParams() { params_.clear(); }
void RestRequest::addParameter(const QString& name, const QString& value) { addParameter(RestParameter{name, value}); }
void RestRequest::addParameter(const RestParameter& parameter) { params_.push_back(parameter); }
void RestRequest::setParamValue(const QString&, const QString&) { throw Error(QStringLiteral("not implemented yet")); }
void RestRequest::setAccept(const QString& value) { accept_ = value; acceptAssigned_ = true; }
void RestRequest::setAcceptCharset(const QString& value) { acceptCharset_ = value; acceptCharsetAssigned_ = true; }
void RestRequest::setConnectTimeout(int ms) { connectTimeout_ = ms; connectTimeoutAssigned_ = true; }
void RestRequest::setReadTimeout(int ms) { readTimeout_ = ms; readTimeoutAssigned_ = true; }
void RestRequest::Execute() { throw Error(QStringLiteral("not implemented yet")); }

} // namespace zorel
