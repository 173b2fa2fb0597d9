/*
 * Small SQL helpers for the journal: one call runs a statement with named parameters, one splits a
 * migration script into statements, and one loads the migration scripts built in as Qt resources.
 */
#include "JournalSql.h"
#include "DbQuery.h"
#include "Error.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace zorel::intake {

DbQuery runSql(DbConnection& db, const QString& sql, const SqlParams& params)
{
    // The text goes in as a one-element list, and each parameter is bound by name before open().
    DbQuery q(QStringLiteral("intakeJournal"), &db, {sql});
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    q.open();
    return q;
}

std::vector<QByteArray> splitSqlScript(const QByteArray& script)
{
    std::vector<QByteArray> statements;
    QByteArray current;
    // flush drops pieces that are only whitespace, so a doubled or trailing semicolon yields no
    // empty statement.
    auto flush = [&] {
        const QByteArray s = current.trimmed();
        if (!s.isEmpty())
            statements.push_back(s);
        current.clear();
    };
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n;) {
        const char c = script[i];
        // A quoted run is copied verbatim up to the next matching quote, so semicolons and comment
        // markers inside it are kept. An unclosed quote runs to the script's end.
        if (c == '\'' || c == '"') {
            // a doubled quote inside is two quoted runs back to back
            const qsizetype end = script.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            current += script.mid(i, stop - i);
            i = stop;
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            const qsizetype end = script.indexOf('\n', i);
            // A line comment is skipped up to its newline but not past it, so the newline stays as
            // a separator.
            i = end < 0 ? n : end;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            const qsizetype end = script.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
            current += ' ';
        } else if (c == ';') {
            flush();
            ++i;
        } else {
            current += c;
            ++i;
        }
    }
    // The last statement needs no closing semicolon.
    flush();
    return statements;
}

std::vector<SchemaMigration> schemaMigrations()
{
    std::vector<SchemaMigration> all;
    const QDir dir(QStringLiteral(":/zorel/journal/sql"));
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Cannot read the built-in journal schema %1").arg(name));
        // The version is the part of the name before the first underscore: 012_lease.sql gives 12.
        // A name without a leading number gives 0.
        all.push_back({name.section(u'_', 0, 0).toInt(), name, f.readAll()});
    }
    if (all.empty())
        throw Error(QStringLiteral("The journal schema is not built into the program"));
    // Sorting by the parsed number puts 9_x before 10_x, although the listing by name puts them
    // the other way round.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
    return all;
}

} // namespace zorel::intake
