#pragma once

#include <QByteArray>
#include <QString>

namespace zorel {

// The URL as it goes on the wire: the scheme in lower case, and every character that a
// URL may not hold written as UTF-8 percent escapes ("%" and two hex digits kept as they are).
QByteArray wireUrl(const QString& url);

} // namespace zorel
