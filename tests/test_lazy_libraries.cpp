/*
 * Checks that libpq and libcurl are loaded only when first needed. The application objects, the
 * main window, a pointed company connection, a REST client and a curl session can all exist
 * without either library. libpq appears with the first query, and libcurl with the first request.
 * isLoaded asks the dynamic loader without loading anything, and initTestCase fails when the test
 * program already pulls either library in. Qt Test runs the slots in the order declared, so the
 * start-up case runs before the cases that load the libraries. The last case checks the messages
 * SharedLibrary gives for a missing library and for a missing function.
 */
#include "ApplicationObjects.h"
#include "CurlSession.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Error.h"
#include "HttpStandin.h"
#include "RestClient.h"
#include "SharedLibrary.h"
#include "TestEnv.h"
#include "u_Zorim_Menu.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QtTest>
#include <dlfcn.h>

using namespace zorel;
using namespace zorel::test;

namespace {

bool isLoaded(const char* soname)
{
    // RTLD_NOLOAD returns a handle only for a library that is already in the process, and never
    // loads one; dlclose drops the extra reference the probe took.
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

// libpq and libcurl stay out of the process until the first query and the first request.
class TestLazyLibraries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!isLoaded("libpq.so.5"), "this test program must not link libpq itself");
        QVERIFY2(!isLoaded("libcurl.so.4"), "this test program must not link libcurl itself");
    }
    void cleanupTestCase() { destroyApplicationObjects(); }

    void startUpLoadsNeither()
    {
        createApplicationObjects();
        Zorim_Menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(Zorim_Menu));
        // Points the company connection at the cluster without opening it.
        PgCluster::get().pointAtCompany(dmCon->conQel);
        RestClient client;
        client.setBaseURL(QStringLiteral("http://127.0.0.1:9"));
        CurlSession session;
        // Lets queued start-up work run before the checks.
        QCoreApplication::processEvents();

        QVERIFY(!isLoaded("libpq.so.5"));
        QVERIFY(!isLoaded("libcurl.so.4"));
    }

    void firstQueryLoadsLibpq()
    {
        DbConnection connection(QStringLiteral("conQel"));
        PgCluster::get().pointAtCompany(connection);
        DbQuery query(QStringLiteral("dsOne"), &connection, {QStringLiteral("select 1 as one")});
        QVERIFY(!isLoaded("libpq.so.5"));

        // Opening the query is the first use of the database, and it must bring in libpq but not
        // libcurl.
        query.open();
        QCOMPARE(query.value(QStringLiteral("one")).toLongLong(), 1);
        QVERIFY(isLoaded("libpq.so.5"));
        QVERIFY(!isLoaded("libcurl.so.4"));
    }

    void firstRequestLoadsLibcurl()
    {
        // A local HTTP server answering "pong"; creating the CurlSession alone must still leave
        // libcurl out.
        HttpStandin server([](const RecordedRequest&) { return StandinReply::text("pong"); });
        CurlSession session;
        QVERIFY(!isLoaded("libcurl.so.4"));

        HttpExchange exchange;
        exchange.url = server.url(QStringLiteral("/ping")).toUtf8();
        const HttpResult result = session.perform(exchange);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QByteArray("pong"));
        QVERIFY(isLoaded("libcurl.so.4"));
    }

    // What the operator reads when the library or one of its functions is missing.
    void missingLibraryIsNamed_data()
    {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("reason");
        // The first row names a library that does not exist. The second names an existing library
        // without the requested function. Each message starts with fixed text naming the library
        // and then carries the loader's own reason.
        QTest::newRow("library") << QByteArray("libzorel-absent.so.5") << QByteArray()
                                 << "Cannot load libzorel-absent.so.5: " << "cannot open shared object file";
        QTest::newRow("function") << QByteArray("libz.so.1") << QByteArray("zorel_absent")
                                  << "libz.so.1 lacks zorel_absent: " << "undefined symbol: zorel_absent";
    }
    void missingLibraryIsNamed()
    {
        QFETCH(QByteArray, soname);
        QFETCH(QByteArray, function);
        QFETCH(QString, start);
        QFETCH(QString, reason);
        try {
            const SharedLibrary library(soname.constData());
            library.symbol(function.constData());
            // Reached only when neither step throws.
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().startsWith(start), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Lives for the whole run, around every test.
    TestEnv env;
    TestLazyLibraries t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_lazy_libraries.moc"
