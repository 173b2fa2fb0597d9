/*
 * Tests withFullStop, which ends a message shown to the user with a full stop, and runHandler,
 * which runs a callable and passes what it throws to ErrorBox. Each test captures the shown texts
 * through setRecorder and resets the recorder before its local list goes away.
 */
#include "Error.h"
#include "ErrorBox.h"
#include "Guard.h"

#include <QtTest>

using namespace zorel;

class TestErrorBox : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The rows fit one rule: a full stop is added only when the last character's code is above
        // that of ".": "," (0x2C) is below "." (0x2E), "/" (0x2F) above. A non-ASCII letter gets
        // one and an empty text stays empty.
        QTest::newRow("letter") << "Companie inexistenta" << "Companie inexistenta.";
        QTest::newRow("digit") << "StatusCode=404" << "StatusCode=404.";
        QTest::newRow("already a full stop") << "nu este configurat." << "nu este configurat.";
        QTest::newRow("exclamation") << "Atentie!" << "Atentie!";
        QTest::newRow("closing parenthesis") << "(mesaj sters)" << "(mesaj sters)";
        QTest::newRow("trailing space") << "text " << "text ";
        QTest::newRow("comma is below the full stop") << "a," << "a,";
        QTest::newRow("slash is above it") << "a/" << "a/.";
        QTest::newRow("non-ASCII letter") << "eroare ă" << "eroare ă.";
        QTest::newRow("empty") << "" << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(text), shown);
    }

    void handlerShowsInnermostNonEmptyMessage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        // Kind 1 throws an Error wrapping an inner one and expects the inner message; kind 2's
        // inner message is empty, so the outer one is shown; kind 3 shows a std::exception's text.
        QTest::newRow("plain") << 0 << "Companie inexistenta.";
        QTest::newRow("wrapped") << 1 << "Error sending data: (7) Connection refused.";
        QTest::newRow("inner empty") << 2 << "REST request failed: x.";
        QTest::newRow("std exception") << 3 << "boom.";
    }
    void handlerShowsInnermostNonEmptyMessage()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QStringList recorded;
        ErrorBox::setRecorder([&](const QString& t) { recorded << t; });
        runHandler([&] {
            switch (kind) {
            case 0: throw Error("Companie inexistenta");
            case 1: {
                Error inner("Error sending data: (7) Connection refused");
                throw Error("REST request failed: Error sending data: (7) Connection refused", inner);
            }
            case 2: throw Error("REST request failed: x", Error(QString()));
            default: throw std::runtime_error("boom");
            }
        });
        // Resetting the recorder keeps later texts out of the local list after this test returns.
        ErrorBox::setRecorder({});
        QCOMPARE(recorded, QStringList{shown});
    }

    void handlerThatSucceedsShowsNothing()
    {
        QStringList recorded;
        ErrorBox::setRecorder([&](const QString& t) { recorded << t; });
        bool ran = false;
        runHandler([&] { ran = true; });
        ErrorBox::setRecorder({});
        QVERIFY(ran);
        QVERIFY(recorded.isEmpty());
    }
};

QTEST_MAIN(TestErrorBox)
#include "test_error_box.moc"
