#pragma once

#include <QStringList>

namespace zorel::tecnet {

class TecNetXmlDocument;

// The identifiers of the order messages of a list reply, in document order, duplicates
// kept: every child element of the document element whose messageType is exactly
// "ORDERS" gives its id. An order message without id fails the whole reading, so that
// no partial list is taken.
QStringList readOrderMessageIds(const TecNetXmlDocument& document);

// The same, and the document closed afterwards whether the reading succeeded or not.
QStringList takeOrderMessageIds(TecNetXmlDocument& document);

} // namespace zorel::tecnet
