#pragma once

#include "RestRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zorel {

// UTF-8, then every byte except A-Z a-z 0-9 - . _ as "%" and two upper-case hex digits.
QByteArray formEncode(const QString& text);

// name=value pairs joined by "&", in list order.
QByteArray formBody(const QList<RestParameter>& params);

} // namespace zorel
