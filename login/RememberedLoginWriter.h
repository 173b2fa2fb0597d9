#pragma once

#include "RememberedLoginDocument.h"

#include <QByteArray>

namespace zorel {

// The bytes of the remembered-login file: byte order mark, then the document on one line,
// members in their fixed order and those equal to their default left out.
class RememberedLoginWriter {
public:
    static QByteArray write(const RememberedLoginDocument& document);
};

} // namespace zorel
