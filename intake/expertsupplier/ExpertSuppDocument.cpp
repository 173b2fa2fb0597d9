/*
 * Decodes a downloaded body as strict UTF-8 and computes the confirmation's MD5 hex checksum,
 * taking a text through its UTF-8 bytes.
 */
#include "ExpertSuppDocument.h"
#include "TextCodec.h"

#include <QCryptographicHash>

namespace zorel {

QString decodeExpertSuppDocument(const QByteArray& body)
{
    return decodeUtf8Strict(body);
}

QString expertSuppChecksum(const QString& documentText)
{
    return expertSuppBodyChecksum(documentText.toUtf8());
}

QString expertSuppBodyChecksum(const QByteArray& body)
{
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}

} // namespace zorel
