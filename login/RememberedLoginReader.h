#pragma once

#include "RememberedLoginDocument.h"

#include <QByteArray>
#include <QString>

namespace zorel {

// Reads the remembered-login file: the table named dsLogin, or the first table when none has
// that name, with the collection's settings and change journal. Raises an Error naming
// sourceName when the document is not well-formed (with the position), is not of this
// structure, or lacks the text columns company and userName.
class RememberedLoginReader {
public:
    static RememberedLoginDocument read(const QByteArray& bytes, const QString& sourceName);
};

} // namespace zorel
