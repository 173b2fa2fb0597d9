#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace zorel {

// Header lines as name and value, in the order they were sent or received, case kept.
using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// The first value of a header, compared without regard to case; empty when absent.
QByteArray headerValue(const HttpHeaderList& headers, const QByteArray& name);
bool hasHeader(const HttpHeaderList& headers, const QByteArray& name);

} // namespace zorel
