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
    QString Content;         // the body as text (see the request layer for how it is decoded)
    QByteArray RawBytes;     // the body exactly as received

    void reset()
    {
        StatusCode = 0;
        StatusText.clear();
        ContentType.clear();
        ContentEncoding.clear();
        Headers.clear();
        Content.clear();
        RawBytes.clear();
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
};

} // namespace zorel
