/*
 * Helpers for the intake fault tests: a throwaway company database on the shared cluster built
 * from the sample SQL, SQL quoting and hostile texts, a small gzip stream that inflates to zeros,
 * a probe of this process's peak memory, and a scoped change of the parallel-request setting.
 * OwnCompanyDatabase loads the sample SQL in its constructor and drops the database in its
 * destructor, so every exec, value and point call must fall within that lifetime. PeakGrowth
 * measures from its construction, and checkReplyMemory reads it.
 */
#include "test_faults_common.h"
#include "DbConnection.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <stdexcept>
#include <zlib.h>

namespace zorel::test {

QByteArray sampleCompanySql()
{
    // Files load in this order: tables, schema, every journal script sorted by name, then the
    // sample rows, so each file can rely on the objects of the files before it.
    const QDir demo(QStringLiteral(ZOREL_SOURCE_DIR "/demo/sql"));
    const QDir journal(QStringLiteral(ZOREL_SOURCE_DIR "/intake/journal/sql"));
    QStringList files{demo.filePath("company_tables.sql"), demo.filePath("company_schema.sql")};
    for (const QString& name : journal.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        files << journal.filePath(name);
    files << demo.filePath("company_sample.sql");
    QByteArray sql;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the sample schema file " + path.toStdString());
        // The newline keeps a file's last statement from running into the next file's first.
        sql += f.readAll() + '\n';
    }
    return sql;
}

OwnCompanyDatabase::OwnCompanyDatabase(const QString& tag)
    : name_(QStringLiteral("zorel_faults_%1_%2").arg(tag).arg(QCoreApplication::applicationPid()))
{
    const PgCluster& pg = PgCluster::get();
    // The name carries the tag and the process id, so parallel test processes get separate
    // databases; dropping with force first clears one left behind by an earlier process with the
    // same id.
    pg.exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(name_));
    pg.exec(QStringLiteral("postgres"), QStringLiteral("create database %1 owner qel").arg(name_));
    exec(QString::fromUtf8(sampleCompanySql()));
}

OwnCompanyDatabase::~OwnCompanyDatabase()
{
    try {
        // Failures are only logged, because an exception leaving a destructor would end the
        // program.
        PgCluster::get().exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(name_));
    } catch (const std::exception& e) {
        qWarning("could not drop %s: %s", qPrintable(name_), e.what());
    }
}

std::vector<QStringList> OwnCompanyDatabase::exec(const QString& sql) const
{
    // the objects it creates belong to the role the program connects as
    return PgCluster::get().exec(name_, QStringLiteral("set role qel;\n") + sql);
}

QString OwnCompanyDatabase::value(const QString& sql) const
{
    const auto rows = exec(sql);
    // Both an empty result and a first row with no columns give a null QString.
    return rows.empty() || rows[0].isEmpty() ? QString() : rows[0][0];
}

void OwnCompanyDatabase::point(DbConnection& connection) const
{
    const PgCluster& pg = PgCluster::get();
    connection.setServer(pg.host);
    connection.setPort(pg.port);
    connection.setDatabase(name_);
    connection.setPassword(pg.password);
}

QString sqlLiteral(const QString& text)
{
    // Doubling each quote makes the text one SQL string literal, e.g. O'Brien becomes 'O''Brien'.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QStringList hostileTexts()
{
    return {
        QStringLiteral("O'Brien"),
        QStringLiteral("x'; drop table doc; --"),
        QStringLiteral("' or '1'='1"),
        QStringLiteral("/* bloc */ -- linie"),
        QStringLiteral("\"ghilimele\" si `apostroafe`"),
        QStringLiteral("back\\slash\\\\ \\n \\x41"),
        QStringLiteral("100% _sigur_ %s %d"),
        QStringLiteral("%41%42%2"),
        QStringLiteral("a&b=c+d e;f"),
        QStringLiteral("<Order id=\"x\">&amp;&lt;</Order>"),
        QStringLiteral("]]><!-- x --><?pi?>"),
        QStringLiteral("{\"a\": [\"\\u0041\", null]}"),
        QStringLiteral("  spatii ȘĂ ăîâșț €  "),
    };
}

QByteArray gzipOfZeros(qint64 inflatedMiB)
{
    constexpr qint64 kMiB = 1024 * 1024;
    const QByteArray zeros(kMiB, '\0');

    z_stream z{};
    // Negative window bits ask for raw deflate with no zlib wrapper, so the gzip header and
    // trailer can be written by hand below.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound plus spare room lets the single deflate call take the whole MiB of input.
    QByteArray block(qsizetype(deflateBound(&z, uLong(kMiB))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    z.avail_in = uInt(kMiB);
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    // a full flush ends the block on a byte boundary with nothing referring back past it
    if (deflate(&z, Z_FULL_FLUSH) != Z_OK || z.avail_in != 0)
        throw std::runtime_error("deflate failed");
    block.resize(qsizetype(z.total_out));
    QByteArray last(64, Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef*>(last.data());
    z.avail_out = uInt(last.size());
    // Finishing adds only the closing bytes; total_out counts from deflateInit2, so the block's
    // size is subtracted to leave them.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    last.resize(qsizetype(z.total_out) - block.size());
    deflateEnd(&z);

    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(kMiB));
    uLong crc = 0;
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out.reserve(10 + block.size() * inflatedMiB + last.size() + 8);
    for (qint64 i = 0; i < inflatedMiB; ++i) {
        out += block;
        // crc32_combine joins the CRC so far with the CRC of one more MiB of zeros, so the
        // inflated data is never built.
        crc = crc32_combine(crc, blockCrc, z_off_t(kMiB));
    }
    out += last;
    // The gzip size field keeps the length modulo 2^32: 5000 MiB is 5242880000 bytes and is
    // written as 947912704.
    const quint32 size = quint32(quint64(inflatedMiB * kMiB) & 0xffffffffu);
    for (const quint32 v : {quint32(crc), size})
        for (int shift = 0; shift < 32; shift += 8)
            out += char((v >> shift) & 0xff);
    return out;
}

namespace {

qint64 peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // When the file cannot be opened nothing is written, and growth is measured from the peak
    // reached so far.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

PeakGrowth::PeakGrowth()
{
    resetPeakResident();
    start_ = peakResidentBytes();
}

qint64 PeakGrowth::bytes() const
{
    // When /proc cannot be read, both readings are -1 and the growth is 0.
    return peakResidentBytes() - start_;
}

void checkReplyMemory(const PeakGrowth& peak, const QString& what)
{
    const qint64 grown = peak.bytes();
    // The shift turns bytes into whole MiB, e.g. 1610612736 bytes are logged as 1536.
    qInfo("%s: the peak resident set grew by %lld MiB", qPrintable(what), grown >> 20);
    if (kMemoryIsMeasurable)
        QVERIFY2(grown < kReplyMemoryBound, qPrintable(QStringLiteral("%1 MiB").arg(grown >> 20)));
}

ParallelRequests::ParallelRequests(int k)
{
    Settings s = Settings::load();
    // The earlier value is kept so the destructor can write it back.
    before_ = s.parallelRequests;
    s.parallelRequests = k;
    Settings::save(s);
}

ParallelRequests::~ParallelRequests()
{
    Settings s = Settings::load();
    s.parallelRequests = before_;
    Settings::save(s);
}

} // namespace zorel::test
