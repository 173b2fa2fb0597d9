// Feeds the inputs the fuzzers found faults with, and their seed inputs, to the same entry
// points: each must be taken or refused with a clean error, never crash or break a promise.
#include "Error.h"
#include "FuzzEntries.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using zorel::fuzz::Entry;

Q_DECLARE_METATYPE(const Entry*)

class TestFuzzRegressions : public QObject {
    Q_OBJECT
private slots:
    void inputs_data()
    {
        QTest::addColumn<const Entry*>("entry");
        QTest::addColumn<QString>("path");
        for (const QString& root : {QStringLiteral(ZOREL_FUZZ_REGRESSIONS), QStringLiteral(ZOREL_FUZZ_SEEDS)}) {
            for (const Entry& e : zorel::fuzz::entries()) {
                const QDir dir(root + u'/' + QLatin1String(e.name));
                for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
                    const QString path = dir.filePath(file);
                    QTest::newRow(qPrintable(QDir(root).dirName() + u'/' + e.name + u'/' + file)) << &e << path;
                }
            }
        }
    }

    void inputs()
    {
        QFETCH(const Entry*, entry);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray input = file.readAll();
        try {
            entry->run(input);
        } catch (const zorel::fuzz::BrokenPromise& e) {
            QFAIL(e.what());
        } catch (const zorel::Error& e) {
            QFAIL(qPrintable(QStringLiteral("an error escaped: ") + e.message()));
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("a foreign exception escaped: ") + QString::fromUtf8(e.what())));
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
