/*
 * Splits a Content-Type header value on ';' into a lower-cased media type and the first charset
 * parameter. kind() then sorts the media type into text, binary or undetermined by fixed tables
 * and by prefixes and suffixes.
 */
#include "ContentType.h"

#include <QStringList>

namespace zorel {

ContentType ContentType::parse(const QByteArray& headerValue)
{
    ContentType ct;
    // Latin-1 maps each byte to one character, so no header byte fails to decode.
    const QString value = QString::fromLatin1(headerValue);
    const QStringList parts = value.split(u';');
    // "Text/XML; Charset=\"UTF-8\"" gives mediaType "text/xml" and charset "UTF-8"; the charset
    // keeps its case.
    ct.mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        const qsizetype eq = p.indexOf(u'=');
        // Parameters without '=' or with another name are skipped, and the break at 382 keeps only
        // the first charset.
        if (eq < 0 || p.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0)
            continue;
        QString v = p.mid(eq + 1).trimmed();
        // Quotes are removed only when they are at both ends.
        if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
            v = v.mid(1, v.size() - 2);
        ct.charset = v;
        break;
    }
    return ct;
}

ContentKind ContentType::kind() const
{
    // An empty media type, meaning no header, is read as text.
    if (mediaType.isEmpty() || mediaType.startsWith(u"text/"))
        return ContentKind::Text;
    static const QStringList text = {
        QStringLiteral("application/json"), QStringLiteral("application/xml"),
        QStringLiteral("application/javascript"), QStringLiteral("application/x-www-form-urlencoded"),
        QStringLiteral("application/xhtml+xml"), QStringLiteral("application/soap+xml"),
    };
    static const QStringList binary = {
        QStringLiteral("application/octet-stream"), QStringLiteral("application/pdf"),
        QStringLiteral("application/zip"), QStringLiteral("application/gzip"),
        QStringLiteral("application/x-gzip"),
    };
    // Structured suffixes count as text, so "application/ld+json" is text.
    if (text.contains(mediaType) || mediaType.endsWith(u"+json") || mediaType.endsWith(u"+xml"))
        return ContentKind::Text;
    if (binary.contains(mediaType) || mediaType.startsWith(u"image/") || mediaType.startsWith(u"audio/") ||
        mediaType.startsWith(u"video/"))
        return ContentKind::Binary;
    // "application/msword", for example, falls outside every table and stays undetermined.
    return ContentKind::Undetermined;
}

} // namespace zorel
