/*
 * Pulls the Base64 order text out of a fetch reply's XML and decodes it. readFetchPayload finds
 * the text, decodeBase64Lenient turns it into bytes through a lookup table, and
 * decodeOrderDocument chains both with strict UTF-8 decoding.
 */
#include "TecNetPayload.h"
#include "Error.h"
#include "TecNetXmlDocument.h"
#include "TextCodec.h"

#include <array>

namespace zorel::tecnet {
namespace {

// Maps each ASCII code to its 6-bit value, or to -1 when the code is outside the alphabet: 'A'
// gives 0, 'a' gives 26, '0' gives 52, '+' gives 62 and '/' gives 63.
constexpr std::array<signed char, 128> makeAlphabet()
{
    std::array<signed char, 128> t{};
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
constexpr std::array<signed char, 128> kAlphabet = makeAlphabet();

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

QString nameOf(const pugi::xml_node& n)
{
    return QString::fromUtf8(n.name());
}

} // namespace

QString readFetchPayload(const TecNetXmlDocument& document)
{
    const pugi::xml_node root = document.documentElement();
    const pugi::xml_node first = root.first_child();
    if (!first)
        throw Error(QStringLiteral("Element \"%1\" has no child node").arg(nameOf(root)));

    QString payload;
    if (isText(first)) {
        payload = QString::fromUtf8(first.value());
    } else if (first.type() == pugi::node_element) {
        const pugi::xml_node content = first.first_child();
        if (content) {
            if (!isText(content) || content.next_sibling())
                throw Error(QStringLiteral("Element \"%1\" does not contain a single text node").arg(nameOf(first)));
            payload = QString::fromUtf8(content.value());
        }
    } else {
        throw Error(QStringLiteral("The first child of element \"%1\" holds no payload").arg(nameOf(root)));
    }
    // An element with no child also reaches this point with an empty payload, so it fails here
    // too.
    if (payload.isEmpty())
        throw Error(QStringLiteral("The message payload is empty"));
    return payload;
}

QByteArray decodeBase64Lenient(QStringView text)
{
    QByteArray out;
    // Every 4 kept characters give 3 bytes and a final partial group gives at most 2, so this
    // bounds the output size.
    out.reserve(text.size() / 4 * 3 + 2);
    quint32 group = 0;
    int count = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 128 || kAlphabet[u] < 0)
            continue;
        group = (group << 6) | quint32(kAlphabet[u]);
        if (++count == 4) {
            out.append(char(group >> 16));
            out.append(char(group >> 8));
            out.append(char(group));
            group = 0;
            count = 0;
        }
    }
    // Bits left beyond the last whole byte are dropped. For "TWE", the values 19, 22 and 4 give a
    // group of 79236; 79236>>10 is 77 ('M'), and the low byte of 79236>>2 is 97 ('a').
    if (count == 2) {
        out.append(char(group >> 4));
    } else if (count == 3) {
        out.append(char(group >> 10));
        out.append(char(group >> 2));
    }
    return out;
}

QString decodeOrderDocument(QStringView payload)
{
    return decodeUtf8Strict(decodeBase64Lenient(payload));
}

} // namespace zorel::tecnet
