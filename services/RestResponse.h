#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace zorel {

// The reply of the last execution of a REST request: reset and refilled by every Execute.
class RestResponse {
public:
    int StatusCode = 0;
    QString StatusText;      // the reason phrase
    QString ContentType;     // the media type of Content-Type, without parameters
    QString ContentEncoding;
    QStringList Headers;     // "Name=value" lines, in reply order
    QByteArray RawBytes;     // the body exactly as received

    // The body as text (see the request layer for how it is decoded). A body that came as
    // UTF-8 is kept as such and turned into a QString at the first call: parsers read
    // ContentUtf8() instead, so that a long reply is neither converted twice nor held twice.
    const QString& Content() const;
    // The body's text as UTF-8: the text as received when it came as UTF-8 (without its
    // byte-order mark), otherwise Content() encoded.
    QByteArray ContentUtf8() const;
    void setContent(QString text);
    // Text already checked to be well-formed UTF-8, byte-order mark dropped.
    void setContentUtf8(QByteArray text);

    void reset()
    {
        StatusCode = 0;
        StatusText.clear();
        ContentType.clear();
        ContentEncoding.clear();
        Headers.clear();
        RawBytes.clear();
        setContent(QString());
    }

    // Called at the end of every execution on this response, after status and body have been
    // stored and before Execute returns or raises (the JSON-to-table adapter refills here).
    // A listener may throw; Execute then raises that error.
    void addExecuteListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void notifyExecuted()
    {
        for (auto& l : listeners_)
            l();
    }

private:
    std::vector<std::function<void()>> listeners_;
    QByteArray utf8_; // the text, when it came as UTF-8
    bool hasUtf8_ = false;
    mutable QString content_; // the text as a QString, once made
    mutable bool contentMade_ = true;
};

} // namespace zorel
