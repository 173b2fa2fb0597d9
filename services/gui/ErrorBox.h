#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zorel {

// The application's one error box: a modal message box of the error kind with one OK
// button. Every text shown is also written to standard error as "error: <text>".
class ErrorBox {
public:
    // Shows text with the full-stop rule applied.
    static void show(const QString& text);
    // Shows text exactly as given, without the full-stop rule (a message a handler shows
    // itself rather than an error that ended it); recorded by the same hook.
    static void showMessage(const QString& text);

    // Test hook: when set, the box records the shown text here instead of blocking.
    static void setRecorder(std::function<void(const QString&)> recorder);
};

} // namespace zorel
