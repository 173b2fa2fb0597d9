/*
 * Colours XML or JSON text in a document by regular expressions, with one rule set per kind.
 * setKind picks the set and re-colours the whole document. highlightBlock then runs every rule of
 * that set over each block in turn. Each match's format replaces whatever an earlier rule gave the
 * same characters, so a later rule wins where matches overlap.
 */
#include "DocumentHighlighter.h"

namespace zorel::intake {
namespace {

QTextCharFormat colour(const char* name, bool bold = false)
{
    QTextCharFormat f;
    f.setForeground(QColor(QString::fromLatin1(name)));
    if (bold)
        f.setFontWeight(QFont::Bold);
    return f;
}

} // namespace

DocumentHighlighter::DocumentHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    // later rules win where they overlap: values over names, comments over everything
    xml_ = {{QRegularExpression(QStringLiteral("</?[\\w:.-]+|/?>|<\\?[\\w:-]+|\\?>")), colour("#1f4e99", true)},
            {QRegularExpression(QStringLiteral("[\\w:.-]+(?==)")), colour("#8b4513")},
            {QRegularExpression(QStringLiteral("\"[^\"]*\"|'[^']*'")), colour("#2e7d32")},
            {QRegularExpression(QStringLiteral("<!--.*?-->|<!\\[CDATA\\[|\\]\\]>")), colour("#808080")}};
    // Example in JSON: in "n1": 12 the number rule colours the 1 inside the key, the string rule
    // then repaints the whole key, and the key rule finally makes it bold blue.
    json_ = {{QRegularExpression(QStringLiteral("\\b(true|false|null)\\b|-?\\d+(\\.\\d+)?([eE][+-]?\\d+)?")),
              colour("#a0522d")},
             {QRegularExpression(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"")), colour("#2e7d32")},
             {QRegularExpression(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"(?=\\s*:)")), colour("#1f4e99", true)}};
}

void DocumentHighlighter::setKind(DocumentText::Kind kind)
{
    kind_ = kind;
    rehighlight();
}

void DocumentHighlighter::highlightBlock(const QString& text)
{
    const std::vector<Rule>* rules = kind_ == DocumentText::Kind::Xml    ? &xml_
                                     : kind_ == DocumentText::Kind::Json ? &json_
                                                                         : nullptr;
    // Kind Text leaves the block without any format.
    if (!rules)
        return;
    for (const Rule& rule : *rules)
        for (auto it = rule.pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), rule.format);
        }
}

} // namespace zorel::intake
