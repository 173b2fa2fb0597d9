/*
 * Holds the body either as checked UTF-8 bytes or as a QString; Content() converts the bytes on
 * its first call.
 */
#include "RestResponse.h"
#include "TextCodec.h"

namespace zorel {

const QString& RestResponse::Content() const
{
    if (!contentMade_) {
        content_ = decodeUtf8Strict(utf8_);
        contentMade_ = true;
    }
    return content_;
}

QByteArray RestResponse::ContentUtf8() const
{
    // While UTF-8 is held, content_ may not have been made yet, so the bytes are returned
    // directly.
    return hasUtf8_ ? utf8_ : content_.toUtf8();
}

void RestResponse::setContent(QString text)
{
    utf8_.clear();
    hasUtf8_ = false;
    content_ = std::move(text);
    contentMade_ = true;
}

void RestResponse::setContentUtf8(QByteArray text)
{
    utf8_ = std::move(text);
    hasUtf8_ = true;
    content_.clear();
    contentMade_ = false;
}

} // namespace zorel
