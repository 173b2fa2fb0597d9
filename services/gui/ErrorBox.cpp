/*
 * Writes each shown text to standard error, then either hands it to the recorder, if one is set,
 * or blocks in a modal box over the active window.
 */
#include "ErrorBox.h"
#include "Error.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace zorel {
namespace {
std::function<void(const QString&)>& recorder()
{
    static std::function<void(const QString&)> r;
    return r;
}
} // namespace

void ErrorBox::show(const QString& text)
{
    showMessage(withFullStop(text));
}

void ErrorBox::showMessage(const QString& shown)
{
    std::fprintf(stderr, "error: %s\n", shown.toUtf8().constData());
    // Flushed at once, so the line is out before the modal box blocks.
    std::fflush(stderr);
    if (recorder()) {
        recorder()(shown);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), shown, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void ErrorBox::setRecorder(std::function<void(const QString&)> r)
{
    recorder() = std::move(r);
}

} // namespace zorel
