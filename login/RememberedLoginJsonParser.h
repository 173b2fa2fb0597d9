#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace zorel {

// Parses the remembered-login file's JSON into a tree whose objects keep their member order.
// A leading byte order mark is skipped. Strings are UTF-8; a character beyond U+FFFF is
// accepted both as one four-byte sequence and as two three-byte surrogate halves (how older
// files hold it), and a surrogate half without its partner becomes U+FFFD. Anything that is not
// well-formed JSON raises an Error naming sourceName and the byte position of the fault.
class RememberedLoginJsonParser {
public:
    static nlohmann::ordered_json parse(const QByteArray& bytes, const QString& sourceName);
};

} // namespace zorel
