#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zorel::intake {

// Asks where to save a file; an empty answer means the operator cancelled. Tests answer
// instead of the dialog through setAnswer.
class SaveFileChooser {
public:
    static QString ask(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter);
    static void setAnswer(std::function<QString(const QString& suggestedName)> answer);
};

// The error text of a file chosen here that could not be written.
QString fileNotWrittenText(const QString& path, const QString& reason);

} // namespace zorel::intake
