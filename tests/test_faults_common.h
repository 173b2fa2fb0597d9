#pragma once

#include "TestEnv.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <vector>

namespace zorel {
class DbConnection;
}

namespace zorel::test {

// A company database of the test program's own on the shared test cluster, made from the
// sample schema and owned by the role qel: the fault tests repoint its provider rows and fill
// it with large orders without touching what other tests read. The destructor drops it.
class OwnCompanyDatabase {
public:
    explicit OwnCompanyDatabase(const QString& tag);
    ~OwnCompanyDatabase();
    OwnCompanyDatabase(const OwnCompanyDatabase&) = delete;
    OwnCompanyDatabase& operator=(const OwnCompanyDatabase&) = delete;

    const QString& name() const { return name_; }
    // Runs SQL as the role qel; columns as text, NULL as a null QString.
    std::vector<QStringList> exec(const QString& sql) const;
    // The first column of the first row; a null QString when there is no row.
    QString value(const QString& sql) const;
    // Points the connection at this database.
    void point(DbConnection& connection) const;

private:
    QString name_;
};

// The schema files of the sample company database (the intake journal included), in the order they load.
QByteArray sampleCompanySql();

QString sqlLiteral(const QString& text);

// Texts that break naive quoting: SQL quotes and comments, backslashes, LIKE and printf
// wildcards, form and URL metacharacters, XML markup and entities, JSON escapes.
QStringList hostileTexts();

// A gzip stream that inflates to inflatedMiB MiB of zero bytes while being about a thousand
// times smaller: one compressed MiB, flushed so that it stands alone, repeated.
QByteArray gzipOfZeros(qint64 inflatedMiB);

// How much the peak resident set of this process (VmHWM) grows from its construction on.
class PeakGrowth {
public:
    PeakGrowth();
    qint64 bytes() const;

private:
    qint64 start_;
};

// What one reply may add to the resident set at its peak: the transport refuses bodies and
// inflated bodies above 256 MiB, and a 50 MB reply is held a few times over (raw bytes, text,
// parsed form). Sanitizer builds keep freed memory in quarantine, so the bound is not theirs.
constexpr qint64 kReplyMemoryBound = qint64(1) << 30;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Logs the growth and fails the running test when it passes kReplyMemoryBound.
void checkReplyMemory(const PeakGrowth& peak, const QString& what);

// The intake runs keep k provider requests in flight (network/parallel_requests) until the
// object goes.
class ParallelRequests {
public:
    explicit ParallelRequests(int k);
    ~ParallelRequests();
    ParallelRequests(const ParallelRequests&) = delete;
    ParallelRequests& operator=(const ParallelRequests&) = delete;

private:
    int before_;
};

// The main of an intake fault test: the test environment, a company database of its own (set
// into database while the tests run), and the connection module pointed at it as operator OP1.
template <class Tests>
int runIntakeFaultTests(int argc, char** argv, const QString& tag, OwnCompanyDatabase*& database)
{
    QApplication app(argc, argv);
    TestEnv env;
    OwnCompanyDatabase own(tag);
    database = &own;
    dmCon = new TdmCon;
    own.point(dmCon->conQel);
    dmCon->glUser = QStringLiteral("OP1");
    int rc = 0;
    {
        Tests t;
        rc = QTest::qExec(&t, argc, argv);
    }
    delete dmCon;
    dmCon = nullptr;
    database = nullptr;
    return rc;
}

} // namespace zorel::test
