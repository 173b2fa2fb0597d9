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
    return QString::fromLatin1(QCryptographicHash::hash(documentText.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace zorel
