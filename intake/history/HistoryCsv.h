#pragma once

#include "HistoryPageQuery.h"

#include <QIODevice>
#include <atomic>
#include <functional>

namespace zorel::intake {

// The history's rows as CSV for spreadsheet programs: UTF-8 with a byte order mark (so that
// they read the diacritics), comma-separated, every field quoted, CRLF line ends, a header
// row of the grid's captions.
class HistoryCsvWriter {
public:
    explicit HistoryCsvWriter(QIODevice& out);
    void writeRow(const HistoryRow& row);

private:
    void writeLine(const QStringList& fields);
    QIODevice& out_;
};

// Writes every row the query selects to out, a page at a time (the rows are never all in
// memory). progress(written, total) follows each page; a stop between pages ends the export
// early. Returns the rows written.
qint64 exportHistoryCsv(DbConnection& db, const HistoryPageQuery& query, QIODevice& out,
                        const std::function<void(qint64 written, qint64 total)>& progress, const std::atomic_bool& stop,
                        int pageRows = 2000);

} // namespace zorel::intake
