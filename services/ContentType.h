#pragma once

#include <QByteArray>
#include <QString>

namespace zorel {

// What a reply's Content-Type says about reading its body.
enum class ContentKind { Text, Binary, Undetermined };

struct ContentType {
    QString mediaType; // lower case, without parameters; empty when the header is absent
    QString charset;   // the charset parameter, unquoted; empty when absent

    static ContentType parse(const QByteArray& headerValue);
    // No Content-Type is text; types beyond the known tables are undetermined.
    ContentKind kind() const;
};

} // namespace zorel
