#pragma once

#include <QByteArray>

class TZorim_TecNet_PreluareComenzi_REST;

namespace zorel::bench {

// A TecNet list reply of that many order messages, laid out as the stand-in writes it.
QByteArray makeTecNetList(int entries);

// What the TecNet window does with a list reply's bytes: check them as the REST layer
// checks a UTF-8 reply, parse them, read the order messages' identifiers, and fill the
// result table that its grid shows. Returns the number of rows.
int readListIntoWindow(TZorim_TecNet_PreluareComenzi_REST& window, const QByteArray& bytes);

} // namespace zorel::bench
