/*
 * Builds a synthetic TecNet list reply, then runs its bytes through the window's own reading path:
 * the UTF-8 check, the load into XMLDocument1, the read of the order ids and the fill of
 * dsComenzi.
 */
#include "TecNetListBench.h"
#include "CharsetDecoding.h"
#include "MemTable.h"
#include "TecNetListReply.h"
#include "TecNetResultTable.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"

namespace zorel::bench {

QByteArray makeTecNetList(int entries)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MessageList>\n";
    // An entry line is 50 bytes (i = 42 gives id "TN-0000042"), so reserving 56 per entry plus 16
    // for the closing tag avoids regrowth.
    body.reserve(body.size() + qsizetype(entries) * 56 + 16);
    for (int i = 0; i < entries; ++i)
        body += "  <Message id=\"TN-" + QByteArray::number(i).rightJustified(7, '0') + "\" messageType=\"ORDERS\"/>\n";
    body += "</MessageList>\n";
    return body;
}

int readListIntoWindow(TZorim_TecNet_PreluareComenzi_REST& window, const QByteArray& bytes)
{
    // as the request layer keeps a UTF-8 reply, and the window reads it
    window.XMLDocument1.loadFromUtf8(checkUtf8Text(bytes));
    QStringList ids = tecnet::readOrderMessageIds(window.XMLDocument1);
    window.XMLDocument1.close();
    tecnet::fillResultTable(*window.dsComenzi, std::move(ids));
    return window.dsComenzi->recordCount();
}

} // namespace zorel::bench
