/*
 * Tests an in-memory table that has named text columns, a current-row cursor and a
 * Browse/Edit/Insert state, along with the item model and grid binding that show it in a table
 * view. Each test builds a table, drives it through open, append, setValue, post, edit, cancel,
 * navigation and close, and compares the values read back, or the message of the thrown Error,
 * with expected text. The init slot runs before every test and installs an ErrorBox recorder, so
 * the view tests can check what the binding reported. Data-driven tests pair a _data slot that
 * defines rows with a slot of the same name that fetches them. Tests that use a view show it and
 * wait until it is exposed before sending mouse or key input.
 */
#include "Error.h"
#include "ErrorBox.h"
#include "GridBinding.h"
#include "MemTable.h"
#include "MemTableModel.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zorel;

namespace {

// The ExpertSupplier result table: the widths the windows use.
std::unique_ptr<MemTable> resultTable()
{
    // The table name prefixes every error message, so each test built on this table expects text
    // starting with "dsEdiDoc: ". Columns are added before open, and each width caps the stored
    // text in UTF-16 units.
    auto t = std::make_unique<MemTable>(QStringLiteral("dsEdiDoc"));
    t->addColumn(QStringLiteral("document_id"), 100);
    t->addColumn(QStringLiteral("document_type"), 100);
    // The width of 10000 is what gridEditsInPlaceThroughPost relies on when it types 10050
    // characters and expects 10000 to be stored.
    t->addColumn(QStringLiteral("qel_msg"), 10000);
    t->open();
    return t;
}

// The helper appends and posts one row, leaving it current and the table in Browse. A null type,
// the default, leaves document_type null. Passing an empty but non-null string would store empty
// text instead.
void appendRow(MemTable& t, const QString& id, const QString& type = {})
{
    t.append();
    t.setValue(QStringLiteral("document_id"), id);
    if (!type.isNull())
        t.setValue(QStringLiteral("document_type"), type);
    t.post();
}

// Returns the message of the Error that f throws, or "<no error>" when f throws nothing, so a
// failed comparison shows readable text. Exceptions of other types pass through.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Walks from first to eof collecting document_id. This moves the cursor, and the navigation test
// shows the last row stays current afterwards. The table must be open, because first throws on a
// closed table.
QStringList idsInOrder(MemTable& t)
{
    QStringList ids;
    for (t.first(); !t.eof(); t.next())
        ids << t.asString(QStringLiteral("document_id"));
    return ids;
}

} // namespace

class TestMemTable : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. Clearing and reinstalling the recorder keeps
    // messages from one test out of the next.
    void init()
    {
        recorded_.clear();
        ErrorBox::setRecorder([this](const QString& text) { recorded_ << text; });
    }

    void textIsCutToWidthInUtf16Units_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
        QTest::newRow("shorter") << 5 << "abc" << "abc";
        QTest::newRow("exactly the width") << 3 << "abc" << "abc";
        QTest::newRow("longer") << 3 << "abcdef" << "abc";
        QTest::newRow("Romanian letters count one each") << 3 << QString::fromUtf8("ăîșțâ") << QString::fromUtf8("ăîș");
        QTest::newRow("a surrogate pair counts two") << 3 << ("a" + smile + "b") << ("a" + smile);
        // A cut that would end between the two units of a pair keeps neither unit. With width 2
        // and "a" plus a pair, only "a" is stored, not "a" with half a pair.
        QTest::newRow("a pair the cut would split is dropped") << 2 << ("a" + smile) << "a";
        // A text of 12000 units in a column of width 10000 keeps its first 10000 units.
        QTest::newRow("outcome text of 12000") << 10000 << QString(12000, u'x') << QString(10000, u'x');
    }
    void textIsCutToWidthInUtf16Units()
    {
        QFETCH(int, width);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        MemTable t(QStringLiteral("dsComenzi"));
        t.addColumn(QStringLiteral("mesaj_preluare"), width);
        t.open();
        t.append();
        t.setValue(QStringLiteral("mesaj_preluare"), text);
        t.post();
        QCOMPARE(t.asString(QStringLiteral("mesaj_preluare")), stored);

        // the same through an edit of a posted row
        t.edit();
        // Clearing first means the value after the next post comes only from the second write, so
        // the cut is checked on the edit path as well as on append.
        t.setValue(QStringLiteral("mesaj_preluare"), QString());
        t.setValue(QStringLiteral("mesaj_preluare"), text);
        t.post();
        QCOMPARE(t.asString(QStringLiteral("mesaj_preluare")), stored);
    }

    void closedTableRefusesWork_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("everOpened");
        // The index into this array is also the index into ops in closedTableRefusesWork, so both
        // must list the operations in the same order.
        const char* names[] = {"first", "next", "last", "append", "edit", "post", "setRecNo", "asString", "isNull",
                               "setValue", "asInteger"};
        for (int op = 0; op < int(std::size(names)); ++op) {
            // Each operation gets two rows: one for a table that was never opened, and one for a
            // table that was opened, filled and then closed.
            QTest::addRow("%s before open", names[op]) << op << false;
            QTest::addRow("%s after close", names[op]) << op << true;
        }
    }
    void closedTableRefusesWork()
    {
        QFETCH(int, op);
        QFETCH(bool, everOpened);
        auto t = resultTable();
        if (everOpened) {
            appendRow(*t, QStringLiteral("M1"));
            t->close();
        } else {
            // Replaces the opened table with a new one that has a column but was never opened.
            t = std::make_unique<MemTable>(QStringLiteral("dsEdiDoc"));
            t->addColumn(QStringLiteral("document_id"), 100);
        }
        const QString id = QStringLiteral("document_id");
        const std::function<void()> ops[] = {
            [&] { t->first(); },          [&] { t->next(); },          [&] { t->last(); },
            [&] { t->append(); },         [&] { t->edit(); },          [&] { t->post(); },
            [&] { t->setRecNo(0); },      [&] { t->asString(id); },    [&] { t->isNull(id); },
            [&] { t->setValue(id, "x"); }, [&] { t->asInteger(id); },
        };
        // Every refused operation gives the same message. The checks after it show that the
        // refusal leaves the table closed, empty and at eof.
        QCOMPARE(errorOf(ops[op]), QStringLiteral("dsEdiDoc: Cannot perform this operation on a closed dataset"));
        QVERIFY(!t->isOpen());
        QCOMPARE(t->recordCount(), 0);
        QVERIFY(t->eof());
    }

    void unknownFieldIsNotFound_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("closedWithoutFields");
        const char* names[] = {"asString", "isNull", "asInteger", "asBoolean", "setValue", "setNull"};
        for (int op = 0; op < int(std::size(names)); ++op) {
            QTest::addRow("%s on an open table", names[op]) << op << false;
            QTest::addRow("%s on a closed table without fields", names[op]) << op << true;
        }
    }
    // 'error' is not a column of the result table. In the closed case the columns are cleared too,
    // and the expected message is still "not found", so for these operations an unknown field is
    // reported before the closed state.
    void unknownFieldIsNotFound()
    {
        QFETCH(int, op);
        QFETCH(bool, closedWithoutFields);
        auto t = resultTable();
        appendRow(*t, QStringLiteral("M1"));
        // Edit state lets setValue and setNull on the open table get as far as the field lookup
        // instead of failing on state.
        t->edit();
        if (closedWithoutFields) {
            t->close();
            t->clearColumns();
        }
        const QString f = QStringLiteral("error");
        const std::function<void()> ops[] = {
            [&] { t->asString(f); },  [&] { t->isNull(f); },       [&] { t->asInteger(f); },
            [&] { t->asBoolean(f); }, [&] { t->setValue(f, "x"); }, [&] { t->setNull(f); },
        };
        QCOMPARE(errorOf(ops[op]), QStringLiteral("dsEdiDoc: Field 'error' not found"));
    }

    void integerRead_data()
    {
        QTest::addColumn<QString>("text"); // a null QString stores a null value
        QTest::addColumn<QString>("expected"); // the value in digits, or the error text
        QTest::newRow("digits") << "42" << "42";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("negative") << "-7" << "-7";
        QTest::newRow("plus sign") << "+5" << "5";
        QTest::newRow("leading zeros") << "007" << "7";
        QTest::newRow("largest") << "9223372036854775807" << "9223372036854775807";
        QTest::newRow("smallest") << "-9223372036854775808" << "-9223372036854775808";
        // One past the largest 64-bit value is refused rather than wrapped.
        QTest::newRow("too large") << "9223372036854775808" << "'9223372036854775808' is not a valid integer value";
        QTest::newRow("empty text") << "" << "'' is not a valid integer value";
        // A null stored through setNull shows as empty quotes in the message, the same as empty
        // text.
        QTest::newRow("null") << QString() << "'' is not a valid integer value";
        QTest::newRow("fraction") << "3.5" << "'3.5' is not a valid integer value";
        QTest::newRow("trailing letters") << "12a" << "'12a' is not a valid integer value";
        QTest::newRow("sign alone") << "-" << "'-' is not a valid integer value";
        // "T" reads as true in booleanRead, but as an integer it is invalid.
        QTest::newRow("JSON true") << "T" << "'T' is not a valid integer value";
    }
    void integerRead()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        MemTable t(QStringLiteral("FDMemTableDocList"));
        t.addColumn(QStringLiteral("count"), 255);
        t.open();
        t.append();
        if (text.isNull())
            t.setNull(QStringLiteral("count"));
        else
            t.setValue(QStringLiteral("count"), text);
        t.post();
        QString got;
        try {
            // Turning a success into digits lets a value and an error message be compared as one
            // string.
            got = QString::number(t.asInteger(QStringLiteral("count")));
        } catch (const Error& e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
    }

    void booleanRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("T") << "T" << true;
        QTest::newRow("t") << "t" << true;
        QTest::newRow("Y") << "Y" << true;
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("F") << "F" << false;
        QTest::newRow("N") << "N" << false;
        // Only the listed true texts count. "1" reads false, and " T" with a leading blank also
        // reads false, so the text is not trimmed before the check.
        QTest::newRow("number 1") << "1" << false;
        QTest::newRow("leading blank") << " T" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("null") << QString() << false;
    }
    void booleanRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        MemTable t(QStringLiteral("FDMemTableDocList"));
        t.addColumn(QStringLiteral("error"), 255);
        t.open();
        t.append();
        if (!text.isNull())
            t.setValue(QStringLiteral("error"), text);
        t.post();
        QCOMPARE(t.asBoolean(QStringLiteral("error")), expected);
    }

    void appendEditPostCancel()
    {
        auto t = resultTable();
        const QString id = QStringLiteral("document_id"), msg = QStringLiteral("qel_msg");
        appendRow(*t, QStringLiteral("D1"), QStringLiteral("ORDERS"));
        appendRow(*t, QStringLiteral("D2"), QStringLiteral("ORDERS"));
        QCOMPARE(t->recordCount(), 2);
        // After two appends the second row, at index 1, is current.
        QCOMPARE(t->recNo(), 1);
        QCOMPARE(t->state(), MemTable::State::Browse);

        // writing needs the edit or insert state
        QCOMPARE(errorOf([&] { t->setValue(msg, "x"); }), QStringLiteral("dsEdiDoc: Dataset not in edit or insert mode"));
        QCOMPARE(errorOf([&] { t->post(); }), QStringLiteral("dsEdiDoc: Dataset not in edit or insert mode"));

        t->first();
        t->edit();
        t->setValue(msg, QStringLiteral("Preluat"));
        t->cancel();
        // Cancel drops the unposted edit, so the field keeps its earlier null.
        QVERIFY(t->isNull(msg));

        t->edit();
        t->setValue(msg, QStringLiteral("Preluat"));
        t->post();
        t->edit();
        t->setValue(msg, QStringLiteral("Preluat si sters"));
        t->next(); // moving posts the pending edit
        QCOMPARE(t->state(), MemTable::State::Browse);
        t->first();
        QCOMPARE(t->asString(msg), QStringLiteral("Preluat si sters"));

        // a cancelled insert leaves no row and returns to the last one
        t->append();
        t->setValue(id, QStringLiteral("D3"));
        t->cancel();
        QCOMPARE(t->recordCount(), 2);
        // The cursor goes back to the last existing row, D2.
        QCOMPARE(t->asString(id), QStringLiteral("D2"));

        // edit on an empty table inserts a row, as the remembered-login fields expect
        t->close();
        t->open();
        t->edit();
        QCOMPARE(t->state(), MemTable::State::Insert);
        t->setValue(id, QStringLiteral("D9"));
        t->post();
        QCOMPARE(idsInOrder(*t), QStringList{QStringLiteral("D9")});
    }

    void nullIsDistinctFromEmpty()
    {
        auto t = resultTable();
        t->append();
        QVERIFY(t->isNull(QStringLiteral("qel_msg"))); // a new row starts null
        // QString("") is empty but not null, so after post isNull is false for this field.
        t->setValue(QStringLiteral("qel_msg"), QString(""));
        t->setValue(QStringLiteral("document_type"), QStringLiteral("ORDERS"));
        // setNull after setValue in the same edit replaces the value, so the field is posted as
        // null.
        t->setNull(QStringLiteral("document_type"));
        t->post();
        QVERIFY(!t->isNull(QStringLiteral("qel_msg")));
        QCOMPARE(t->asString(QStringLiteral("qel_msg")), QString(""));
        QVERIFY(t->isNull(QStringLiteral("document_type")));
        // A null reads as empty text through asString, so only isNull tells null apart from empty.
        QCOMPARE(t->asString(QStringLiteral("document_type")), QString(""));
    }

    void navigation()
    {
        auto t = resultTable();
        t->first();
        // On an empty table, first leaves eof true and recNo at -1.
        QVERIFY(t->eof());
        QCOMPARE(t->recNo(), -1);
        QVERIFY(t->isNull(QStringLiteral("document_id"))); // no row reads as null

        for (const char* id : {"A", "B", "C"})
            appendRow(*t, QString::fromLatin1(id));
        QCOMPARE(idsInOrder(*t), (QStringList{"A", "B", "C"}));
        // after the walk the last row stays current
        QCOMPARE(t->recNo(), 2);
        QCOMPARE(t->asString(QStringLiteral("document_id")), QStringLiteral("C"));
        // Record numbers are zero-based, so 1 is the second row, B.
        t->setRecNo(1);
        QVERIFY(!t->eof());
        QCOMPARE(t->asString(QStringLiteral("document_id")), QStringLiteral("B"));
        // With three rows the valid range is 0 to 2, so 3 is refused.
        QCOMPARE(errorOf([&] { t->setRecNo(3); }), QStringLiteral("dsEdiDoc: Record number 3 out of range"));

        // closing and opening again empties the table and keeps its columns
        t->close();
        t->open();
        QCOMPARE(t->recordCount(), 0);
        // The column names come back in the order addColumn gave them.
        QCOMPARE(t->fieldNames(), (QStringList{"document_id", "document_type", "qel_msg"}));
    }

    void modelFollowsTheTable()
    {
        auto t = resultTable();
        // Model columns follow this list, not the table's column order. "ghost" gets a column even
        // though the table has no such field.
        MemTableModel model(t.get(), {QStringLiteral("qel_msg"), QStringLiteral("document_id"), QStringLiteral("ghost")});
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("qel_msg"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("document_id"));
        QCOMPARE(model.rowCount(), 0);

        // The spies are created after the model, so they count only the signals caused by the
        // calls that follow.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        appendRow(*t, QStringLiteral("D1"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("D1"));
        QVERIFY(!model.data(model.index(0, 0)).isValid()); // null
        QVERIFY(!model.data(model.index(0, 2)).isValid()); // field the table lacks

        t->edit();
        t->setValue(QStringLiteral("qel_msg"), QStringLiteral("Preluat"));
        t->post();
        // Editing a posted row is reported as dataChanged, and the last signal's top-left index
        // points at row 0.
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(model.data(model.index(0, 0), Qt::EditRole).toString(), QStringLiteral("Preluat"));

        // not editable unless asked
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        model.setEditable(true);
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
        // setData writes through the table and posts, which leaves it in Browse.
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("sters")));
        QCOMPARE(t->asString(QStringLiteral("qel_msg")), QStringLiteral("sters"));
        QCOMPARE(t->state(), MemTable::State::Browse);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Closing the table resets the model to zero rows.
        t->close();
        QVERIFY(!resets.isEmpty());
        QCOMPARE(model.rowCount(), 0);
    }

    void batchShowsChangesAtTheEnd()
    {
        auto t = resultTable();
        MemTableModel model(t.get(), {QStringLiteral("document_id")});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        {
            // The batch holds back model notifications while it lives. It ends at the closing
            // brace, after which all 50 rows appear without a single rowsInserted signal.
            MemTable::UpdateBatch batch(*t);
            for (int i = 0; i < 50; ++i)
                appendRow(*t, QString::number(i));
            QCOMPARE(model.rowCount(), 0); // the views are told nothing yet
        }
        QVERIFY(inserted.isEmpty());
        QCOMPARE(model.rowCount(), 50);
        QCOMPARE(model.data(model.index(49, 0)).toString(), QStringLiteral("49"));
    }

    void appendRowsIsManyPostedAppends()
    {
        auto t = resultTable();
        MemTableModel model(t.get(), {QStringLiteral("document_id"), QStringLiteral("qel_msg")});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        t->append();
        // This insert is still pending when appendRows is called. The expected order shows it is
        // posted first, as the first row.
        t->setValue(QStringLiteral("document_id"), QStringLiteral("pending"));

        const QString longId = QString(99, u'x') + QStringLiteral("\U0001F600"); // the pair does not fit
        // The upper-case field name is still found. Three rows are added: "A", empty text, and 99
        // x's plus a pair that would cross width 100, so only the 99 x's are kept.
        t->appendRows(QStringLiteral("DOCUMENT_ID"), {QStringLiteral("A"), QString(""), longId});
        QCOMPARE(t->state(), MemTable::State::Browse);
        // The last added row, index 3 of four, is current afterwards.
        QCOMPARE(t->recNo(), 3);
        QVERIFY(!t->eof());
        QCOMPARE(idsInOrder(*t), (QStringList{"pending", "A", "", QString(99, u'x')}));
        t->setRecNo(2);
        QVERIFY(!t->isNull(QStringLiteral("document_id"))); // the empty text is not null
        QVERIFY(t->isNull(QStringLiteral("document_type")));
        QVERIFY(t->isNull(QStringLiteral("qel_msg")));
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(!resets.isEmpty());
        QVERIFY(inserted.size() <= 1); // the pending row's own insert at most; the rest by a reset

        // An empty list adds no rows.
        t->appendRows(QStringLiteral("document_id"), {});
        QCOMPARE(t->recordCount(), 4);
        QCOMPARE(errorOf([&] { t->appendRows(QStringLiteral("nope"), {QStringLiteral("A")}); }),
                 QStringLiteral("dsEdiDoc: Field 'nope' not found"));
        t->close();
        QCOMPARE(errorOf([&] { t->appendRows(QStringLiteral("document_id"), {QStringLiteral("A")}); }),
                 QStringLiteral("dsEdiDoc: Cannot perform this operation on a closed dataset"));
    }

    // A bound view and 100,000 appended rows, one post each, as a long TecNet list gives.
    void longListThroughBoundView()
    {
        // Each of the 100,000 rows is appended and posted on its own, while a bound and visible
        // view follows the table.
        MemTable t(QStringLiteral("dsComenzi"));
        t.addColumn(QStringLiteral("id_comanda"), 100);
        t.addColumn(QStringLiteral("mesaj_preluare"), 10000);
        t.open();
        QTableView view;
        GridBinding binding(&view, &t, {{QStringLiteral("id_comanda"), 150}, {QStringLiteral("mesaj_preluare"), 700}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 100000; ++i) {
            t.append();
            t.setValue(QStringLiteral("id_comanda"), QString::number(i));
            t.post();
        }
        QCOMPARE(binding.model()->rowCount(), 100000);
        // QTRY_COMPARE keeps processing events until the view's current row reaches the last one
        // or the timeout runs out.
        QTRY_COMPARE(view.currentIndex().row(), 99999);
        QVERIFY(view.selectionModel()->isRowSelected(99999, {}));
        QCOMPARE(binding.model()->data(binding.model()->index(99999, 0)).toString(), QStringLiteral("99999"));
    }

    void gridBindingSharesTheCurrentRow()
    {
        auto t = resultTable();
        for (const char* id : {"A", "B", "C"})
            appendRow(*t, QString::fromLatin1(id));
        QTableView view;
        // Each pair gives a field and its column width in pixels.
        GridBinding binding(&view, t.get(),
                            {{QStringLiteral("document_id"), 150},
                             {QStringLiteral("document_type"), 150},
                             {QStringLiteral("qel_msg"), 700}});
        // 1100 pixels is enough to show the three columns of 150, 150 and 700, so every cell can
        // be clicked.
        view.resize(1100, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QCOMPARE(view.columnWidth(0), 150);
        QCOMPARE(view.columnWidth(2), 700);
        QVERIFY(view.horizontalHeader()->isVisible());
        QCOMPARE(view.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("document_type"));
        QCOMPARE(view.currentIndex().row(), 2); // the table's current row after the appends

        // table -> view, whole row selected
        t->first();
        QCOMPARE(view.currentIndex().row(), 0);
        QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view.selectionModel()->selectedRows().first().row(), 0);
        QVERIFY(view.selectionModel()->isRowSelected(0, {}));

        // view -> table, by a click on the second row's last cell
        const QRect cell = view.visualRect(view.model()->index(1, 2));
        // Clicking the centre of row 1, column 2 makes the table's current row 1.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(t->recNo(), 1);
        QCOMPARE(t->asString(QStringLiteral("document_id")), QStringLiteral("B"));
        QVERIFY(view.selectionModel()->isRowSelected(1, {}));

        // refresh shows the table afresh with the widths and the current row kept
        view.setColumnWidth(0, 40);
        // The edit is made between beginUpdate and endUpdate, and refresh then rebuilds the view.
        // The current row and the new value survive the rebuild.
        t->beginUpdate();
        t->setRecNo(2);
        t->edit();
        t->setValue(QStringLiteral("qel_msg"), QStringLiteral("Preluat"));
        t->post();
        t->endUpdate();
        binding.refresh();
        QCOMPARE(view.columnWidth(0), 150);
        QCOMPARE(view.currentIndex().row(), 2);
        QCOMPARE(view.model()->data(view.model()->index(2, 2)).toString(), QStringLiteral("Preluat"));

        // a list run: close, open, refill; the view follows and selects the new current row
        t->close();
        // Closing empties the view. After reopening, one append is enough for the view to show the
        // row and make it current.
        QCOMPARE(view.model()->rowCount(), 0);
        t->open();
        appendRow(*t, QStringLiteral("N1"));
        QCOMPARE(view.model()->rowCount(), 1);
        QCOMPARE(view.currentIndex().row(), 0);
        // None of these steps reported anything to the error box.
        QVERIFY(recorded_.isEmpty());
    }

    void gridEditsInPlaceThroughPost()
    {
        auto t = resultTable();
        appendRow(*t, QStringLiteral("A"));
        appendRow(*t, QStringLiteral("B"));
        QTableView view;
        GridBinding binding(&view, t.get(),
                            {{QStringLiteral("document_id"), 150}, {QStringLiteral("qel_msg"), 300},
                             {QStringLiteral("ghost"), 100}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // read-only unless asked
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        view.edit(view.model()->index(0, 1));
        QVERIFY(!view.findChild<QLineEdit*>());

        binding.setEditable(true);
        const QModelIndex target = view.model()->index(0, 1);
        view.setCurrentIndex(target);
        view.edit(target);
        auto* editor = view.findChild<QLineEdit*>();
        QVERIFY(editor);
        // The 10050 characters go into qel_msg, whose width is 10000, so the table keeps 10000.
        editor->setText(QString(10050, u'z'));
        QTest::keyClick(editor, Qt::Key_Return);
        // the delegate commits when control returns to the event loop
        QTRY_COMPARE(t->asString(QStringLiteral("qel_msg")), QString(10000, u'z'));
        QCOMPARE(t->recNo(), 0);
        QCOMPARE(t->state(), MemTable::State::Browse);
        QVERIFY(recorded_.isEmpty());

        // a cell whose field the table lacks: the table's error goes to the error box
        const QModelIndex ghost = view.model()->index(1, 2);
        view.setCurrentIndex(ghost);
        // Setting the view's current index moves the table to row 1 before the edit starts.
        QCOMPARE(t->recNo(), 1);
        view.edit(ghost);
        editor = nullptr;
        // An editor from the earlier edit may still exist as a hidden child, so only the visible
        // one is used.
        for (auto* e : view.findChildren<QLineEdit*>()) {
            if (e->isVisible())
                editor = e;
        }
        QVERIFY(editor);
        editor->setText(QStringLiteral("x"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The recorded text is the table's "not found" message followed by a period.
        QTRY_COMPARE(recorded_, QStringList{QStringLiteral("dsEdiDoc: Field 'ghost' not found.")});
        QCOMPARE(t->state(), MemTable::State::Browse); // the failed edit is not left pending
        // The failed write neither adds nor removes rows.
        QCOMPARE(idsInOrder(*t), (QStringList{"A", "B"}));
    }

private:
    // Texts handed to the recorder that init installs, in the order they arrived.
    QStringList recorded_;
};

// QTEST_MAIN generates a main that runs every private slot. The .moc include is needed because
// this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestMemTable)
#include "test_mem_table.moc"
