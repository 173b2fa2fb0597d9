/*
 * Checks how JsonTableAdapter turns the JSON body of a RestResponse into the columns and rows of a
 * MemTable. init() gives every test a blank response, a closed table without columns and a new
 * adapter bound to both. The helper execute() then stores a reply the way the web layer does, and
 * the adapter rebuilds the table from the body, or from the part of it named by the root element.
 * Tests cover reply shapes, bodies that do not parse, the nesting limit, root paths that do not
 * resolve, and when a refill does or does not happen. They also cover a two-pass read: the whole
 * reply as one row, then its "documents" list. Failures come out as Error exceptions, whose
 * messages are compared word for word.
 */
#include "Error.h"
#include "JsonTableAdapter.h"
#include "MemTable.h"
#include "RestResponse.h"

#include <QtTest>
#include <functional>

using namespace zorel;

namespace {

// One reply taken in: what the web layer stores before it runs the execute listeners.
void execute(RestResponse& response, const QByteArray& body, int status = 200)
{
    // Clears whatever the previous call stored before the new status, raw bytes and text are set.
    // notifyExecuted comes last, so a listener such as the adapter sees the whole reply, with the
    // text being the UTF-8 reading of the same bytes.
    response.reset();
    response.StatusCode = status;
    response.RawBytes = body;
    response.setContent(QString::fromUtf8(body));
    response.notifyExecuted();
}

// Returns the message of the Error that f throws, or the marker "<no error>" when f returns
// normally; an exception of any other type is not caught here.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Every row, each cell as its text, "<null>" for a null value.
QList<QStringList> rowsOf(MemTable& t)
{
    QList<QStringList> rows;
    // Cells are taken in fieldNames() order, so each row lines up with the column list compared
    // elsewhere; on a closed table first() throws instead of yielding nothing.
    for (t.first(); !t.eof(); t.next()) {
        QStringList row;
        for (const QString& f : t.fieldNames())
            row << (t.isNull(f) ? QStringLiteral("<null>") : t.asString(f));
        rows << row;
    }
    return rows;
}

// Built like the list reply read in two passes: flags and a count at the top, then a "documents"
// array whose second element has a member, "note", that the first lacks.
const char* kListReply = R"({"error":false,"errorMessage":"","count":2,"documents":[)"
                         R"({"documentId":"D1","documentType":"ORDERS"},)"
                         R"({"documentId":"D2","documentType":"ORDERS","note":"extra"}]})";

} // namespace

// Holds one response, one table and one adapter that every test drives; the table's name is the
// prefix of its error messages, as in "FDMemTableDocList: Field 'error' not found".
class TestJsonAdapter : public QObject {
    Q_OBJECT
private:
    RestResponse response;
    MemTable table{QStringLiteral("FDMemTableDocList")};
    std::unique_ptr<JsonTableAdapter> adapter;

private slots:
    // Runs before each test function, so no root element, rows or binding from an earlier case
    // remain.
    void init()
    {
        response = RestResponse();
        table.close();
        table.clearColumns();
        // The old adapter is destroyed by this assignment, and bindingAResponseRefills shows that
        // a destroyed adapter no longer changes the table. Binding the response refills the table
        // at once, so the table is bound first.
        adapter = std::make_unique<JsonTableAdapter>();
        adapter->setDataSet(&table);
        adapter->setResponse(&response);
    }

    // Each row gives a body, a root element (empty for the whole reply), the expected column names
    // in order and the expected cells as text.
    void replyShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QList<QStringList>>("rows");
        using Rows = QList<QStringList>;
        // 300 characters, of which the table keeps the first 255, as deepNesting also shows.
        const QString cut300 = QString(300, u'k');

        QTest::newRow("empty object") << QByteArray("{}") << "" << QStringList{} << Rows{};
        QTest::newRow("empty array") << QByteArray("[]") << "" << QStringList{} << Rows{};
        // true is shown as "T", null stays a null cell, and an array is kept as its compact JSON
        // text "[1,2]".
        QTest::newRow("true, null and an array") << QByteArray(R"({"a":true,"b":null,"c":[1,2]})") << ""
                                                 << QStringList{"a", "b", "c"} << Rows{{"T", "<null>", "[1,2]"}};
        // Columns come from the first element only, so "x" of the second element is dropped; in
        // the next row a member missing from a later element gives a null cell.
        QTest::newRow("member only in the second element")
            << QByteArray(R"([{"id":"1"},{"id":"2","x":"dropped"}])") << "" << QStringList{"id"}
            << Rows{{"1"}, {"2"}};
        QTest::newRow("member missing from a later element")
            << QByteArray(R"([{"id":"1","t":"A"},{"id":"2"}])") << "" << QStringList{"id", "t"}
            << Rows{{"1", "A"}, {"2", "<null>"}};
        // Escapes are decoded, false is shown as "F", a nested object keeps its member order as
        // compact JSON text, and an empty string stays an empty string, not a null.
        QTest::newRow("each JSON type as text")
            << QByteArray("{\"s\":\"ăș \\\"q\\\"\",\"i\":-12,\"f\":false,\"o\":{\"k\":\"v\",\"n\":[]},\"e\":\"\"}") << ""
            << QStringList{"s", "i", "f", "o", "e"}
            << Rows{{QString::fromUtf8("ăș \"q\""), "-12", "F", R"({"k":"v","n":[]})", ""}};
        QTest::newRow("300 characters cut to 255")
            << QByteArray(R"({"documentId":")" + cut300.toUtf8() + R"("})") << "" << QStringList{"documentId"}
            << Rows{{cut300.left(255)}};
        QTest::newRow("members keep the reply's order")
            << QByteArray(R"({"z":"1","a":"2","m":"3"})") << "" << QStringList{"z", "a", "m"}
            << Rows{{"1", "2", "3"}};
        // The root picks the member holding the array; the sibling "n" does not become a column.
        QTest::newRow("root member array") << QByteArray(R"({"n":1,"documents":[{"documentId":"D1"},{"documentId":"D2"}]})")
                                           << "documents" << QStringList{"documentId"} << Rows{{"D1"}, {"D2"}};
        QTest::newRow("nested path") << QByteArray(R"({"a":{"b":[{"x":"1"}]}})") << "a.b" << QStringList{"x"}
                                     << Rows{{"1"}};
        // "list[1]" picks the second element, an object, which becomes one row with its own
        // members; the top-level row below applies the same index to an array that is the whole
        // reply.
        QTest::newRow("array element as root") << QByteArray(R"({"list":[{"x":"1"},{"x":"2","y":"3"}]})")
                                               << "list[1]" << QStringList{"x", "y"} << Rows{{"2", "3"}};
        QTest::newRow("top-level element") << QByteArray(R"([{"x":"1"},{"x":"2"}])") << "[1]" << QStringList{"x"}
                                           << Rows{{"2"}};
        // An empty array as root gives no columns, so the table stays closed, as with the body
        // "[]".
        QTest::newRow("root is an empty array") << QByteArray(R"({"count":3,"documents":[]})") << "documents"
                                                << QStringList{} << Rows{};
    }
    // The table is open exactly when at least one column came out, so the empty-object and
    // empty-array rows check that the table is closed by having first() throw.
    void replyShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, root);
        QFETCH(QStringList, fields);
        QFETCH(QList<QStringList>, rows);
        adapter->setRootElement(root);
        execute(response, body);
        QCOMPARE(table.fieldNames(), fields);
        QCOMPARE(table.isOpen(), !fields.isEmpty());
        if (table.isOpen()) {
            QCOMPARE(table.recNo(), 0); // filling ends on the first row
            QCOMPARE(rowsOf(table), rows);
        } else {
            QCOMPARE(errorOf([&] { table.first(); }),
                     QStringLiteral("FDMemTableDocList: Cannot perform this operation on a closed dataset"));
        }
    }

    // An empty body with status 200 after a full reply closes the table and drops its columns, so
    // a later read reports the column missing instead of returning the old value.
    void emptyBodyClosesAndClearsFields()
    {
        execute(response, kListReply);
        QVERIFY(table.isOpen());
        execute(response, QByteArray(), 200);
        QVERIFY(!table.isOpen());
        QVERIFY(table.fieldNames().isEmpty());
        QCOMPARE(errorOf([&] { table.asBoolean(QStringLiteral("error")); }),
                 QStringLiteral("FDMemTableDocList: Field 'error' not found"));
    }

    // Four bodies that do not parse, under statuses 404, 200, 503 and 200; each gives the same
    // message, whatever the status.
    void bodyThatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("HTML error page") << QByteArray("<html><body>Not Found</body></html>") << 404;
        QTest::newRow("cut off") << QByteArray(R"({"error":false,)") << 200;
        QTest::newRow("plain text") << QByteArray("Service Unavailable") << 503;
        QTest::newRow("blank") << QByteArray("  ") << 200;
    }
    // A valid list is loaded first, so that the failure has rows it must clear.
    void bodyThatIsNotJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        execute(response, kListReply);
        // The parse error comes out of notifyExecuted, through execute(), to the caller.
        QCOMPARE(errorOf([&] { execute(response, body, status); }), QStringLiteral("Response content is not valid JSON"));
        QVERIFY(!table.isOpen()); // the old rows are not left behind
        // the response keeps the reply for the caller
        QCOMPARE(response.StatusCode, status);
        // the same failure comes out of a root element change
        QCOMPARE(errorOf([&] { adapter->setRootElement(QStringLiteral("documents")); }),
                 QStringLiteral("Response content is not valid JSON"));
    }

    // A nested value is stored as its JSON text; nesting that would exhaust the stack is refused.
    void deepNesting()
    {
        // The outer array and object are two levels and the brackets are depth−2 more, so
        // nested(512) is exactly 512 levels deep and nested(513) is one level past the limit.
        auto nested = [](int depth) {
            return "[{\"a\":" + QByteArray(depth - 2, '[') + QByteArray(depth - 2, ']') + "}]";
        };
        // At 512 levels there is one row; its "a" cell holds the text of a 510-level array. The
        // cell is cut to 255 characters, all of them '[' because 510 opening brackets come first.
        execute(response, nested(512));
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(table.asString(QStringLiteral("a")), QString(255, u'[')); // cut to the field
        // One more level is refused with its own message, and the table is closed, as for a body
        // that does not parse.
        QCOMPARE(errorOf([&] { execute(response, nested(513)); }),
                 QStringLiteral("Response content is nested deeper than 512 levels"));
        QVERIFY(!table.isOpen());
    }

    // Each path fails on the same reply in its own way: an absent member, a member of a number,
    // index 2 of a two-element list, an index on an object, an index that is not a number, and an
    // absent member of a nested object.
    void rootPathThatDoesNotResolve_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("missing member") << "documents";
        QTest::newRow("member of a number") << "count.x";
        QTest::newRow("index past the end") << "list[2]";
        QTest::newRow("index of an object") << "obj[0]";
        QTest::newRow("not an index") << "list[x]";
        QTest::newRow("missing nested member") << "obj.nope";
    }
    void rootPathThatDoesNotResolve()
    {
        QFETCH(QString, root);
        // With no root set, this reply loads without error; setRootElement then refills the table
        // and throws, quoting the path as given, e.g. "list[2]".
        execute(response, R"({"count":3,"list":[{"a":"1"},{"a":"2"}],"obj":{"k":"v"}})");
        QCOMPARE(errorOf([&] { adapter->setRootElement(root); }),
                 QStringLiteral("Adapter RootElement, \"%1\", is not a valid path for the response JSON").arg(root));
        // the root element stays set: the next execution fails the same way
        QCOMPARE(errorOf([&] { execute(response, R"({"count":3})"); }),
                 QStringLiteral("Adapter RootElement, \"%1\", is not a valid path for the response JSON").arg(root));
    }

    // Each execution rebuilds the table from scratch: the second reply's column "other" replaces
    // "id" entirely, and its two rows replace the single row.
    void refillsOnEveryExecution()
    {
        execute(response, R"([{"id":"1"}])");
        QCOMPARE(rowsOf(table), (QList<QStringList>{{"1"}}));
        execute(response, R"([{"other":"x"},{"other":"y"}])");
        QCOMPARE(table.fieldNames(), QStringList{"other"});
        QCOMPARE(rowsOf(table), (QList<QStringList>{{"x"}, {"y"}}));
    }

    // Setting the root to the value it already has does not refill, so a reply changed without
    // notifyExecuted stays out of the table; setting a different value refills from the response's
    // current content.
    void sameRootElementDoesNotRefill()
    {
        execute(response, R"({"documents":[{"id":"1"}]})");
        adapter->setRootElement(QStringLiteral("documents"));
        QCOMPARE(rowsOf(table), (QList<QStringList>{{"1"}}));
        // a reply changed behind the adapter's back shows only when a refill happens
        response.setContent(QStringLiteral(R"({"documents":[{"id":"2"}]})"));
        // The text and the raw bytes are changed together, as execute() stores them.
        response.RawBytes = response.Content().toUtf8();
        // The root is unchanged, so the rows still show "1".
        adapter->setRootElement(QStringLiteral("documents"));
        QCOMPARE(rowsOf(table), (QList<QStringList>{{"1"}}));
        // An empty root differs from "documents", so this refills from the changed reply: one
        // column, "documents", holding the array with "2" as JSON text.
        adapter->setRootElement(QString());
        QCOMPARE(table.fieldNames(), QStringList{"documents"});
        QCOMPARE(table.asString(QStringLiteral("documents")), QStringLiteral(R"([{"id":"2"}])"));
    }

    // Binding a response that already has content fills the table at once, without notifyExecuted.
    void bindingAResponseRefills()
    {
        RestResponse other;
        other.setContent(QStringLiteral(R"({"k":"v"})"));
        other.RawBytes = other.Content().toUtf8();
        adapter->setResponse(&other);
        QCOMPARE(rowsOf(table), (QList<QStringList>{{"v"}}));
        // the response bound before no longer drives the table
        execute(response, R"({"old":"x"})");
        // The previously bound response was executed, but the table keeps the columns taken from
        // "other".
        QCOMPARE(table.fieldNames(), QStringList{"k"});
        execute(other, R"({"new":"y"})");
        QCOMPARE(table.fieldNames(), QStringList{"new"});
        // an adapter that is gone leaves its responses usable
        adapter.reset();
        execute(other, R"({"after":"z"})");
        QCOMPARE(table.fieldNames(), QStringList{"new"});
    }

    // The ExpertSupplier list: the whole object as one row, then its "documents".
    void expertSupplierTwoPassRead()
    {
        // With an empty root, the top-level object becomes one row whose columns follow the
        // reply's member order.
        adapter->setRootElement(QString());
        execute(response, kListReply);
        QCOMPARE(table.fieldNames(), (QStringList{"error", "errorMessage", "count", "documents"}));
        QCOMPARE(table.recordCount(), 1);
        QCOMPARE(table.asBoolean(QStringLiteral("error")), false);
        QCOMPARE(table.asString(QStringLiteral("errorMessage")), QString());
        // Each cell is held as text, so "count" reads back as the integer 2; "documents" holds the
        // whole array as compact JSON text.
        QCOMPARE(table.asInteger(QStringLiteral("count")), 2);
        QCOMPARE(table.asString(QStringLiteral("documents")),
                 QStringLiteral(R"([{"documentId":"D1","documentType":"ORDERS"},)"
                                R"({"documentId":"D2","documentType":"ORDERS","note":"extra"}])"));

        // Changing the root refills from the stored reply, with no new execution. The columns come
        // from the first document only, so "note" of D2 is not among them.
        adapter->setRootElement(QStringLiteral("documents"));
        QCOMPARE(table.fieldNames(), (QStringList{"documentId", "documentType"}));
        QStringList ids;
        for (table.first(); !table.eof(); table.next())
            ids << table.asString(QStringLiteral("documentId")) + "/" + table.asString(QStringLiteral("documentType"));
        QCOMPARE(ids, (QStringList{"D1/ORDERS", "D2/ORDERS"}));

        // the next run starts again from the whole reply
        adapter->setRootElement(QString());
        // Going back to the empty root refills again from the same stored reply.
        QCOMPARE(table.fieldNames(), (QStringList{"error", "errorMessage", "count", "documents"}));
    }

    // Each row gives a reply and what reading "error" as a boolean and then "count" as an integer
    // yields: either both values or the message that was thrown.
    void expertSupplierListReads_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // A null count converts to the text '' and fails as an integer; a count sent as the string
        // "3" reads as 3; "yes" reads as true; 1 and null read as false.
        QTest::newRow("count null") << QByteArray(R"({"error":false,"errorMessage":"","count":null,"documents":[]})")
                                    << "'' is not a valid integer value";
        QTest::newRow("count as a string") << QByteArray(R"({"error":false,"errorMessage":"","count":"3","documents":[]})")
                                           << "error=false count=3";
        QTest::newRow("error as yes") << QByteArray(R"({"error":"yes","errorMessage":"refuzat","count":0,"documents":[]})")
                                      << "error=true count=0";
        QTest::newRow("error as 1") << QByteArray(R"({"error":1,"errorMessage":"","count":0,"documents":[]})")
                                    << "error=false count=0";
        QTest::newRow("error null") << QByteArray(R"({"error":null,"errorMessage":null,"count":1,"documents":[]})")
                                    << "error=false count=1";
        // A reply without "error", or an empty body that leaves the table closed and without
        // columns, fails on the first read with the missing-column message.
        QTest::newRow("error missing") << QByteArray(R"({"count":1,"documents":[]})")
                                       << "FDMemTableDocList: Field 'error' not found";
        QTest::newRow("status 200, empty body") << QByteArray() << "FDMemTableDocList: Field 'error' not found";
    }
    void expertSupplierListReads()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        execute(response, body);
        QString got;
        try {
            // "error" is read first, so when it is missing the exception comes before "count" is
            // touched.
            const bool error = table.asBoolean(QStringLiteral("error"));
            got = QStringLiteral("error=%1 count=%2")
                      .arg(error ? "true" : "false")
                      .arg(table.asInteger(QStringLiteral("count")));
        } catch (const Error& e) {
            got = e.message();
        }
        QCOMPARE(got, outcome);
    }

    void expertSupplierSecondPassFailures()
    {
        // Without a "documents" member, the second pass fails with the path error.
        execute(response, R"({"error":false,"errorMessage":"","count":3})");
        QCOMPARE(errorOf([&] { adapter->setRootElement(QStringLiteral("documents")); }),
                 QStringLiteral("Adapter RootElement, \"documents\", is not a valid path for the response JSON"));

        // The failed setRootElement above left "documents" set, so the root is cleared before the
        // next reply is read whole.
        adapter->setRootElement(QString());
        execute(response, R"({"error":false,"errorMessage":"","count":3,"documents":[]})");
        QCOMPARE(table.asInteger(QStringLiteral("count")), 3);
        // An empty "documents" array does not throw; it leaves the table closed, so navigation
        // gives the closed-dataset error.
        adapter->setRootElement(QStringLiteral("documents"));
        QVERIFY(!table.isOpen());
        QCOMPARE(errorOf([&] { table.first(); }),
                 QStringLiteral("FDMemTableDocList: Cannot perform this operation on a closed dataset"));
    }
};

// Builds main() around a QCoreApplication, since no widget is made here.
QTEST_GUILESS_MAIN(TestJsonAdapter)
#include "test_json_adapter.moc"
