#pragma once

#include <QByteArray>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace zorel::intake {

class DocumentHighlighter;

// A journal row's document as received: readable (XML or JSON indented and coloured), the
// exact bytes in hex, their MD5, and "Salveaza ca..." to write those bytes to a file.
class HistoryDocumentView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryDocumentView(QWidget* parent = nullptr);

    // name: the file name offered by "Salveaza ca..." (its extension follows the content).
    // nullopt: the row holds no document.
    void showDocument(const std::optional<QByteArray>& bytes, const QString& name);
    void clear(const QString& why = {});
    const QByteArray& bytes() const { return bytes_; }

    void ButtonSalveazaClick();

    QLabel* LabelMd5;
    QPushButton* ButtonSalveaza;
    QTabWidget* TabsDocument;
    QPlainTextEdit* TextDocument;
    QPlainTextEdit* TextHex;

private:
    DocumentHighlighter* highlighter_;
    QByteArray bytes_;
    QString name_;
};

} // namespace zorel::intake
