/*
 * Asks for a save path through Qt's save dialog, which opens in the home folder, unless an answer
 * function is set; that function then gets the suggested name instead. Also builds the error text
 * for a file that could not be written.
 */
#include "SaveFileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace zorel::intake {
namespace {

std::function<QString(const QString&)>& answer()
{
    // This is one function for the whole process; while it is empty, ask shows the dialog.
    static std::function<QString(const QString&)> f;
    return f;
}

} // namespace

QString SaveFileChooser::ask(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter)
{
    if (answer())
        return answer()(suggestedName);
    return QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(suggestedName), filter);
}

void SaveFileChooser::setAnswer(std::function<QString(const QString&)> f)
{
    answer() = std::move(f);
}

QString fileNotWrittenText(const QString& path, const QString& reason)
{
    return QStringLiteral("Fisierul %1 nu a putut fi scris: %2").arg(path, reason);
}

} // namespace zorel::intake
