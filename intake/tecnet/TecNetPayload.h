#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zorel::tecnet {

class TecNetXmlDocument;

// The payload of a fetch reply: the document element's first child node, either a text
// or CDATA node (its text) or an element holding exactly one text or CDATA node. A
// document element without children, an element with element or mixed content and an
// empty payload are errors.
QString readFetchPayload(const TecNetXmlDocument& document);

// Lenient Base64: characters outside the RFC 4648 standard alphabet (line breaks, spaces,
// "=", "-", "_") are skipped; a final group of 2 or 3 characters gives 1 or 2 bytes, a
// single left-over character gives nothing.
QByteArray decodeBase64Lenient(QStringView text);

// The order document of a payload: lenient Base64, then strict UTF-8 (a leading byte
// order mark stays as the first character).
QString decodeOrderDocument(QStringView payload);

} // namespace zorel::tecnet
