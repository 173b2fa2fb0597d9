/*
 * Shows one journaled document: its MD5 and size in a label, its readable text in one tab, its hex
 * dump in another, and a button that saves the exact bytes. showDocument fills everything from the
 * bytes and keeps them, along with a file name made from the given name. clear empties everything
 * and disables saving until a document is shown; the constructor runs it as its last step.
 */
#include "HistoryDocumentView.h"
#include "DocumentHighlighter.h"
#include "DocumentText.h"
#include "Error.h"
#include "Guard.h"
#include "SaveFileChooser.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorel::intake {

HistoryDocumentView::HistoryDocumentView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryDocumentView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* bar = new QHBoxLayout;
    LabelMd5 = new QLabel(this);
    LabelMd5->setObjectName(QStringLiteral("LabelMd5"));
    LabelMd5->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ButtonSalveaza = new QPushButton(QStringLiteral("Salveaza ca..."), this);
    ButtonSalveaza->setObjectName(QStringLiteral("ButtonSalveaza"));
    bar->addWidget(LabelMd5, 1);
    bar->addWidget(ButtonSalveaza);
    layout->addLayout(bar);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    TabsDocument = new QTabWidget(this);
    TabsDocument->setObjectName(QStringLiteral("TabsDocument"));
    TextDocument = new QPlainTextEdit(TabsDocument);
    TextDocument->setObjectName(QStringLiteral("TextDocument"));
    TextHex = new QPlainTextEdit(TabsDocument);
    TextHex->setObjectName(QStringLiteral("TextHex"));
    for (QPlainTextEdit* e : {TextDocument, TextHex}) {
        e->setReadOnly(true);
        e->setFont(fixed);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    TabsDocument->addTab(TextDocument, QStringLiteral("Document"));
    TabsDocument->addTab(TextHex, QStringLiteral("Octeti (hex)"));
    layout->addWidget(TabsDocument, 1);
    // The highlighter colours the Document tab according to the kind showDocument passes it.
    highlighter_ = new DocumentHighlighter(TextDocument->document());

    // Errors thrown in the click handler, such as a failed write, go through the guarded wrapper.
    connect(ButtonSalveaza, &QPushButton::clicked, this, guarded(this, &HistoryDocumentView::ButtonSalveazaClick));
    clear();
}

void HistoryDocumentView::clear(const QString& why)
{
    bytes_.clear();
    name_.clear();
    LabelMd5->setText(why);
    TextDocument->clear();
    TextHex->clear();
    ButtonSalveaza->setEnabled(false);
}

void HistoryDocumentView::showDocument(const std::optional<QByteArray>& bytes, const QString& name)
{
    // nullopt means the journal kept no bytes for this message; saving stays disabled.
    if (!bytes) {
        clear(QStringLiteral("Documentul nu este pastrat in jurnal"));
        return;
    }
    bytes_ = *bytes;
    const DocumentText readable = readableDocument(bytes_);
    // the message id may hold anything; the file name keeps what every file system takes
    name_ = QString(name).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_")) +
            (readable.kind == DocumentText::Kind::Xml    ? QStringLiteral(".xml")
             : readable.kind == DocumentText::Kind::Json ? QStringLiteral(".json")
                                                         : QStringLiteral(".txt"));
    // The kind is set before the text: setKind re-colours the old text, then setPlainText colours
    // the new text with the new rules.
    highlighter_->setKind(readable.kind);
    TextDocument->setPlainText(readable.text);
    TextHex->setPlainText(hexDump(bytes_));
    LabelMd5->setText(QStringLiteral("MD5: %1   (%2 octeti)").arg(md5Hex(bytes_)).arg(bytes_.size()));
    ButtonSalveaza->setEnabled(true);
}

void HistoryDocumentView::ButtonSalveazaClick()
{
    const QString path = SaveFileChooser::ask(window(), QStringLiteral("Salveaza documentul"), name_, {});
    // An empty path writes nothing.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was. bytes_ are the received bytes, not the indented
    // text.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes_) != bytes_.size() || !file.commit())
        throw Error(fileNotWrittenText(path, file.errorString()));
}

} // namespace zorel::intake
