#pragma once

#include "DocumentText.h"

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <vector>

namespace zorel::intake {

// Colours the markup of an XML document, or the keys, strings and literals of a JSON one.
class DocumentHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit DocumentHighlighter(QTextDocument* document);
    void setKind(DocumentText::Kind kind);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    DocumentText::Kind kind_ = DocumentText::Kind::Text;
    std::vector<Rule> xml_;
    std::vector<Rule> json_;
};

} // namespace zorel::intake
