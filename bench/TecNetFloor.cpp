/*
 * Runs the TecNet intake as a straight loop. A list request yields message ids. Each message is
 * then fetched, its XML payload base64-decoded and passed to the order procedure, either directly
 * on the FloorDb connection or through FloorJournal. A taken order is then acknowledged to the
 * service. The journal needs beginRun before the loop, acknowledged after each acknowledge, and
 * endRun at the end. Refused orders are counted and skipped; a non-200 reply or a fetch reply that
 * is not XML throws.
 */
#include "TecNetFloor.h"
#include "FloorDb.h"
#include "FloorHttp.h"
#include "TecNetListFloor.h"

#include <array>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace zorel::bench {
namespace {

// Maps every byte to its base64 value, with -1 for bytes outside the standard alphabet; the table
// is built at compile time.
constexpr std::array<signed char, 256> makeAlphabet()
{
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = char(i);
        t['a' + i] = char(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = char(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}
constexpr std::array<signed char, 256> kAlphabet = makeAlphabet();

// Base64 that skips every character outside the alphabet (line breaks, padding).
std::string decodeBase64(const char* text)
{
    std::string out;
    unsigned group = 0;
    int count = 0;
    for (const char* p = text; *p; ++p) {
        const signed char v = kAlphabet[static_cast<unsigned char>(*p)];
        if (v < 0)
            continue;
        group = (group << 6) | unsigned(v);
        // Four 6-bit values fill 24 bits, which are emitted as three bytes, highest first.
        if (++count == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            count = 0;
        }
    }
    // A tail of two values holds 12 bits and gives one byte from its top 8. Three values hold 18
    // bits and give two bytes. A lone value has too few bits and is dropped.
    if (count == 2) {
        out += char(group >> 4);
    } else if (count == 3) {
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return out;
}

// The payload: text under the document element, or the text of its first child element.
const char* payloadOf(const pugi::xml_document& doc)
{
    const pugi::xml_node first = doc.document_element().first_child();
    // A first child that is itself text is the payload. Otherwise the payload is that child
    // element's text, which pugixml returns as an empty string when there is no such child.
    if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)
        return first.value();
    return first.child_value();
}

// The flags pick the optional fields per request: the id for fetch and acknowledge, retailerId for
// list and fetch, and messageType for fetch and acknowledge.
std::string requestForm(const TecNetFloorSetup& s, const char* type, const std::string* id, bool retailer,
                        bool messageType)
{
    std::string form;
    addFormField(form, "username", s.userName);
    addFormField(form, "password", s.password);
    addFormField(form, "http_message_type", type);
    if (id)
        addFormField(form, "idMessage", *id);
    if (retailer)
        addFormField(form, "retailerId", "-666");
    addFormField(form, "nonEdiTecnet", "true");
    if (messageType)
        addFormField(form, "messageType", "ORDERS");
    return form;
}

} // namespace

FloorOutcome runTecNetFloor(const TecNetFloorSetup& setup)
{
    FloorHttp http;
    FloorDb db(setup.database);
    FloorOutcome outcome;

    if (http.post(setup.url, requestForm(setup, "HttpMsgListOfMessagesToDownload", nullptr, true, false)) != 200)
        throw std::runtime_error("floor: the list request failed");
    const std::vector<std::string> ids = readTecNetListFloor(http.body());

    std::optional<FloorJournal> journal;
    if (setup.journal.on) {
        journal.emplace(db, setup.journal, setup.emitent);
        journal->beginRun(ids);
    }

    std::string number, error, entryId;
    for (const std::string& id : ids) {
        if (http.post(setup.url, requestForm(setup, "GeneralHttpMsg", &id, true, true)) != 200)
            throw std::runtime_error("floor: a fetch request failed");
        pugi::xml_document doc;
        // Parsing in place lets pugixml write into the reply buffer. The order is decoded into its
        // own string before the next post replaces that buffer.
        if (!doc.load_buffer_inplace(http.body().data(), http.body().size()))
            throw std::runtime_error("floor: a fetch reply is not XML");
        const std::string order = decodeBase64(payloadOf(doc));
        // The journaled path also fills entryId, which reaches acknowledged only after the service
        // has accepted the acknowledge.
        const bool taken = journal ? journal->accept(id, order, order, number, error, entryId)
                                   : db.callOrderProcedure("SELECT * FROM o_preluare_xml_cmd_c_edi_tecnet($1, $2)",
                                                           setup.emitent, order, number, error);
        if (!taken) {
            ++outcome.refused;
            continue;
        }
        if (http.post(setup.url, requestForm(setup, "HttpMsgMessageDownloadedOk", &id, false, true)) != 200)
            throw std::runtime_error("floor: an acknowledge request failed");
        if (journal)
            journal->acknowledged(entryId);
        ++outcome.taken;
    }
    if (journal)
        journal->endRun(int(ids.size()));
    return outcome;
}

} // namespace zorel::bench
