/*
 * Returns the responder's answer when one is set; otherwise asks in a modal box over the active
 * window, where any answer but Yes gives false.
 */
#include "QuestionBox.h"

#include <QApplication>
#include <QMessageBox>

namespace zorel {
namespace {
std::function<bool(const QString&)>& responder()
{
    static std::function<bool(const QString&)> r;
    return r;
}
} // namespace

bool QuestionBox::ask(const QString& text)
{
    if (responder())
        return responder()(text);
    return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QuestionBox::setResponder(std::function<bool(const QString&)> r)
{
    responder() = std::move(r);
}

} // namespace zorel
