#include "HistoryCsv.h"
#include "Error.h"

namespace zorel::intake {

HistoryCsvWriter::HistoryCsvWriter(QIODevice& out) : out_(out)
{
    out_.write("\xEF\xBB\xBF");
    QStringList captions;
    for (int c = 0; c < kHistoryColumnCount; ++c)
        captions << historyColumnCaption(HistoryColumn(c));
    writeLine(captions);
}

void HistoryCsvWriter::writeRow(const HistoryRow& row)
{
    QStringList fields;
    for (int c = 0; c < kHistoryColumnCount; ++c)
        fields << row.text(HistoryColumn(c));
    writeLine(fields);
}

namespace {

// Spreadsheets take a cell that starts with one of these as a formula, quoted or not; the
// texts come from the providers and the database, so such a cell gets a leading apostrophe,
// which makes the spreadsheet read it as text.
bool readAsFormula(const QString& field)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !field.isEmpty() && starts.contains(field.front());
}

} // namespace

void HistoryCsvWriter::writeLine(const QStringList& fields)
{
    QString line;
    for (const QString& f : fields) {
        if (!line.isEmpty())
            line += u',';
        line += u'"';
        if (readAsFormula(f))
            line += u'\'';
        line += QString(f).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    line += QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    if (out_.write(bytes) != bytes.size())
        throw Error(QStringLiteral("Fisierul nu a putut fi scris: ") + out_.errorString());
}

qint64 exportHistoryCsv(DbConnection& db, const HistoryPageQuery& query, QIODevice& out,
                        const std::function<void(qint64, qint64)>& progress, const std::atomic_bool& stop,
                        int pageRows)
{
    const qint64 total = query.count(db);
    HistoryCsvWriter csv(out);
    qint64 written = 0;
    if (progress)
        progress(0, total);
    std::optional<HistoryPageStart> start;
    while (!stop.load()) {
        const std::vector<HistoryRow> page = query.page(db, start, pageRows);
        for (const HistoryRow& row : page)
            csv.writeRow(row);
        written += qint64(page.size());
        if (progress)
            progress(written, std::max(total, written));
        if (int(page.size()) < pageRows)
            break;
        start = HistoryPageStart{page.back().sortKey, page.back().id};
    }
    return written;
}

} // namespace zorel::intake
