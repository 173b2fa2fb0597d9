#include "ExpertSuppDocument.h"
#include "Error.h"
#include "TextCodec.h"

#include <openssl/evp.h>

namespace zorel {

QString decodeExpertSuppDocument(const QByteArray& body)
{
    return decodeUtf8Strict(body);
}

QString expertSuppChecksum(const QString& documentText)
{
    const QByteArray bytes = documentText.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw Error(QStringLiteral("MD5 digest failed"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace zorel
