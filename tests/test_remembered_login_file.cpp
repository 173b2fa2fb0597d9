/*
 * Tests for reading and writing the remembered-login JSON file through RememberedLoginTable and
 * RememberedLoginReader. fileWith builds the exact expected bytes by putting a row list and a
 * journal body into a fixed envelope, so most tests compare whole files byte for byte. writeTemp
 * puts input into a QTemporaryDir, readAll reads results back, and loadError turns a reader
 * failure into its message. A table is opened or loaded, changed with setValue, edit and post,
 * then written with saveToFile or toBytes, and a fresh table often reloads the result to check the
 * round trip.
 */
#include "Error.h"
#include "RememberedLoginReader.h"
#include "RememberedLoginTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using zorel::RememberedLoginTable;

namespace {

// UTF-8 byte order mark that fileWith puts first; looseDocumentTakesTheDefaults checks that a file
// without it still loads.
const QByteArray kBom("\xEF\xBB\xBF");

// The file as the program writes it for one row; the row's members are spliced in.
QByteArray fileWith(const QByteArray& rowList, const QByteArray& journal)
{
    // The envelope is fixed at two WideString columns of Size 200, company and userName. rowList
    // goes inside RowList's brackets and journal inside UpdatesJournal's braces. With an empty
    // rowList and "Changes":[] this is what a freshly opened empty table is expected to write.
    return kBom +
           R"({"FDBS":{"Version":16,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table","Name":"dsLogin",)"
           R"("SourceName":"dsLogin","TabID":0,"EnforceConstraints":false,"MinimumCapacity":50,"CheckNotNull":false,)"
           R"("ColumnList":[{"class":"Column","Name":"company","SourceName":"company","SourceID":1,)"
           R"("DataType":"WideString","Size":200,"Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,)"
           R"("OInUpdate":true,"OInWhere":true,"OriginColName":"company"},{"class":"Column","Name":"userName",)"
           R"("SourceName":"userName","SourceID":2,"DataType":"WideString","Size":200,"Searchable":true,)"
           R"("AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,)"
           R"("OriginColName":"userName"}],"ConstraintList":[],"ViewList":[],"RowList":[)" +
           rowList + R"(]}],"RelationList":[],"UpdatesJournal":{)" + journal + "}}}}";
}

// A failed open or a short write stops the whole run with qFatal, so no test goes on with a
// partial file.
QString writeTemp(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = QDir(dir.path()).filePath("qelmob.json");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

// An unopenable file gives empty bytes, which then shows up as a mismatch in the caller's
// QCOMPARE.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Returns the thrown zorel::Error's message, or an empty string if the read succeeds; the name
// passed is the one the error messages quote.
QString loadError(const QByteArray& bytes)
{
    try {
        zorel::RememberedLoginReader::read(bytes, "qelmob.json");
    } catch (const zorel::Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each private slot is one Qt Test case; a slot named X_data adds rows, and slot X runs once per
// row, reading them with QFETCH.
class TestRememberedLoginFile : public QObject {
    Q_OBJECT
private slots:
    // A freshly opened table with no rows writes an empty RowList and a journal holding only
    // Changes, with no SavePoint.
    void emptyTableAsCreated()
    {
        RememberedLoginTable t;
        t.open();
        QCOMPARE(t.toBytes(), fileWith("", R"("Changes":[])"));
    }

    // Two sessions on one file. The first save writes the row with no RowPriorState and SavePoint
    // 1. The reload, edit and save keep RowID 0, add RowPriorState Unchanged, put the new company
    // in Original and raise SavePoint to 2.
    void firstInsertThenLaterEdit()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("qelmob.json");
        RememberedLoginTable t;
        t.open();
        t.setValue("company", QStringLiteral("Demo Company"));
        t.setValue("userName", QStringLiteral("OP1"));
        t.saveToFile(path); // posts the insert
        QCOMPARE(readAll(path),
                 fileWith(R"({"RowID":0,"Original":{"company":"Demo Company","userName":"OP1"}})",
                          R"("SavePoint":1,"Changes":[])"));

        RememberedLoginTable again;
        again.loadFromFile(path);
        QCOMPARE(again.value("company"), std::optional<QString>("Demo Company"));
        again.edit();
        again.setValue("company", QStringLiteral("Alta"));
        again.saveToFile(path);
        QCOMPARE(readAll(path),
                 fileWith(R"({"RowID":0,"RowPriorState":"Unchanged","Original":{"company":"Alta","userName":"OP1"}})",
                          R"("SavePoint":2,"Changes":[])"));
        // nothing but the file itself is left in the folder
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"qelmob.json"});
    }

    // 250 characters set on a Size 200 column keep only the first 200 after post. The unset
    // userName reads as nullopt and gets no key in Original, so the object closes right after
    // company.
    void nullFieldIsLeftOutAndTextIsCutToItsSize()
    {
        RememberedLoginTable t;
        t.open();
        t.setValue("company", QString(250, u'x'));
        t.post();
        QCOMPARE(t.value("company")->size(), 200);
        QCOMPARE(t.value("userName"), std::nullopt);
        QVERIFY(t.toBytes().contains(R"("Original":{"company":")" + QByteArray(200, 'x') + R"("}})"));
    }

    void stringsAreEscaped_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("readBack");
        const QString mixed = QStringLiteral("A/B \"C\" \u0103 ") + QString::fromUcs4(U"\U0001F600");
        QTest::newRow("slash quote non-ASCII beyond-BMP")
            << mixed << QByteArray("A\\/B \\\"C\\\" \xC4\x83 \xF0\x9F\x98\x80") << mixed;
        QTest::newRow("two-character escapes") << QStringLiteral("a\bb\tc\nd\fe\rf")
                                              << QByteArray("a\\bb\\tc\\nd\\fe\\rf")
                                              << QStringLiteral("a\bb\tc\nd\fe\rf");
        QTest::newRow("other control characters") << QStringLiteral("\x01-\x1f-\x7f")
                                                  << QByteArray("\\u0001-\\u001F-\x7f")
                                                  << QStringLiteral("\x01-\x1f-\x7f");
        QTest::newRow("backslash") << QStringLiteral("C:\\q") << QByteArray("C:\\\\q") << QStringLiteral("C:\\q");
        // The length of 5 keeps the embedded U+0000 in the QString, so a null character is really
        // passed; only the text before it is written and read back.
        QTest::newRow("U+0000 ends the string") << QString::fromUtf16(u"ab\0cd", 5) << QByteArray("ab")
                                                << QStringLiteral("ab");
        QTest::newRow("three-byte character") << QStringLiteral("\u20ac") << QByteArray("\xE2\x82\xAC")
                                              << QStringLiteral("\u20ac");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("\xEF\xBF\xBD")
                                        << QStringLiteral("\ufffd");
    }
    // After the byte check, reloading the file and calling toBytes must give the same bytes, so
    // escaping on write and unescaping on read have to agree.
    void stringsAreEscaped()
    {
        QFETCH(QString, company);
        QFETCH(QByteArray, written);
        QFETCH(QString, readBack);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("qelmob.json");
        RememberedLoginTable t;
        t.open();
        t.setValue("company", company);
        t.saveToFile(path);
        QCOMPARE(readAll(path), fileWith(R"({"RowID":0,"Original":{"company":")" + written + R"("}})",
                                         R"("SavePoint":1,"Changes":[])"));
        RememberedLoginTable back;
        back.loadFromFile(path);
        QCOMPARE(back.value("company"), std::optional<QString>(readBack));
        QCOMPARE(back.toBytes(), readAll(path));
    }

    void characterBeyondU_FFFFIsReadInEveryForm_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("surrogate halves of three bytes") << QByteArray("\xED\xA0\xBD\xED\xB8\x80");
        QTest::newRow("escaped surrogates") << QByteArray("\\uD83D\\ude00");
    }
    void characterBeyondU_FFFFIsReadInEveryForm()
    {
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        const QString path =
            writeTemp(dir, fileWith(R"({"RowID":0,"Original":{"company":"x)" + stored + R"("}})", R"("Changes":[])"));
        RememberedLoginTable t;
        t.loadFromFile(path);
        QCOMPARE(t.value("company"), std::optional<QString>(QString::fromUcs4(U"x\U0001F600")));
        QVERIFY(t.toBytes().contains("\"company\":\"x\xF0\x9F\x98\x80\""));
    }

    // Loading and then saving with no change must reproduce the file exactly. The second row adds
    // members the envelope lacks (Locale, Caption, a constraint, an Int32 column, a Modified row
    // with Current, a non-empty Changes) and leaves others out, so whatever is read must be kept
    // and nothing absent may be added.
    void uneditedFileIsWrittenBackByteForByte_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("edited row, null operator") << fileWith(
            R"({"RowID":0,"RowPriorState":"Unchanged","Original":{"company":"Demo Company"}})",
            R"("SavePoint":7,"Changes":[])");
        QTest::newRow("row pending, settings and lists carried") << QByteArray(
            kBom + R"({"FDBS":{"Version":16,"Manager":{"Locale":1048,"UpdatesRegistry":true,"TableList":[)"
                   R"({"class":"Table","Name":"dsLogin","TabID":0,"MinimumCapacity":50,"InlineDataSize":500,)"
                   R"("ColumnList":[{"class":"Column","Name":"company","DataType":"WideString","Size":200,)"
                   R"("Caption":"Firma","OInKey":true,"SourceDataType":"AnsiString"},)"
                   R"({"class":"Column","Name":"userName","DataType":"WideString","Size":40},)"
                   R"({"class":"Column","Name":"n","DataType":"Int32","AllowNull":true}],)"
                   R"("ConstraintList":[{"class":"UniqueConstraint","Name":"u1","Fields":["company"]}],)"
                   R"("ViewList":[],"RowList":[{"RowID":0,"RowState":"Modified","Original":{"company":"A","n":-3},)"
                   R"("Current":{"company":"B","userName":"U\u0001\/","n":4}}]}],"RelationList":[],)"
                   R"("UpdatesJournal":{"Changes":[{"TabID":0,"RowID":0,"ChangeNumber":1}]}}}})");
    }
    void uneditedFileIsWrittenBackByteForByte()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        const QString path = writeTemp(dir, file);
        RememberedLoginTable t;
        t.loadFromFile(path);
        t.saveToFile(path);
        QCOMPARE(readAll(path), file);
    }

    // Missing members are filled with defaults on writing (Version 16, class names, TabID, RowID
    // 0, an empty journal), so toBytes gives the canonical form.
    void looseDocumentTakesTheDefaults()
    {
        // no byte order mark, white space, no Version, members left out
        const QByteArray file = " {\"FDBS\" : {\"Manager\": {\"UpdatesRegistry\": true, \"TableList\": [\n"
                                "{\"Name\":\"dsLogin\",\"MinimumCapacity\":50,\"EnforceConstraints\":false,"
                                "\"CheckNotNull\":false,\"ColumnList\":["
                                "{\"Name\":\"company\",\"SourceName\":\"company\",\"SourceID\":1,"
                                "\"DataType\":\"WideString\","
                                "\"Size\":200,\"Searchable\":true,\"AllowNull\":true,\"Base\":true,\"OAllowNull\":true,"
                                "\"OInUpdate\":true,\"OInWhere\":true,\"OriginColName\":\"company\"},"
                                "{\"Name\":\"userName\",\"SourceName\":\"userName\",\"SourceID\":2,"
                                "\"DataType\":\"WideString\","
                                "\"Size\":200,\"Searchable\":true,\"AllowNull\":true,\"Base\":true,\"OAllowNull\":true,"
                                "\"OInUpdate\":true,\"OInWhere\":true,\"OriginColName\":\"userName\"}],"
                                "\"RowList\":[{\"Original\":{\"userName\":\"OP2\"}}]}]}}}\r\n";
        QTemporaryDir dir;
        RememberedLoginTable t;
        t.loadFromFile(writeTemp(dir, file));
        QCOMPARE(t.value("company"), std::nullopt);
        QCOMPARE(t.value("userName"), std::optional<QString>("OP2"));
        QByteArray canonical = fileWith(R"({"RowID":0,"Original":{"userName":"OP2"}})", R"("Changes":[])");
        // The table's SourceName is the one member not supplied when the input lacks it, while the
        // columns' given SourceName values are kept.
        canonical.replace(R"("SourceName":"dsLogin",)", "");
        QCOMPARE(t.toBytes(), canonical);
    }

    // The table named dsLogin is used when there is one, otherwise the first in TableList. Each
    // table's row carries a different company, which shows which table was read.
    void tableNamedDsLoginIsChosen_data()
    {
        QTest::addColumn<QByteArray>("tables");
        QTest::addColumn<QString>("company");
        const auto table = [](const QByteArray& name, const QByteArray& company) {
            return "{\"Name\":\"" + name +
                   "\",\"ColumnList\":[{\"Name\":\"company\",\"DataType\":\"WideString\"},"
                   "{\"Name\":\"userName\",\"DataType\":\"WideString\"}],"
                   "\"RowList\":[{\"Original\":{\"company\":\"" +
                   company + "\"}}]}";
        };
        QTest::newRow("named") << table("alt", "A") + "," + table("dsLogin", "B") << "B";
        QTest::newRow("first") << table("alt", "A") + "," + table("other", "B") << "A";
    }
    void tableNamedDsLoginIsChosen()
    {
        QFETCH(QByteArray, tables);
        QFETCH(QString, company);
        QTemporaryDir dir;
        RememberedLoginTable t;
        t.loadFromFile(writeTemp(dir, R"({"FDBS":{"Manager":{"TableList":[)" + tables + "]}}}"));
        QCOMPARE(t.value("company"), std::optional<QString>(company));
    }

    // Each message must end with the byte offset where parsing stopped, counting the byte order
    // mark. In the truncated case, 3 mark bytes plus 8 for {"FDBS": put the end at 11. With a
    // missing colon, the brace after the space is at 8. With trailing data, the space is skipped
    // and x is at 12. A bad escape is reported at the character after the backslash.
    void malformedDocumentNamesThePosition_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("truncated") << QByteArray(kBom + R"({"FDBS":)") << "at position 11";
        QTest::newRow("missing colon") << QByteArray(R"({"FDBS" {}})") << "expected ':' at position 8";
        QTest::newRow("trailing data") << QByteArray(R"({"FDBS":{}} x)") << "after the document at position 12";
        QTest::newRow("bad UTF-8") << QByteArray("{\"FDBS\":\"a\xC3(\"}") << "invalid UTF-8 at position 10";
        QTest::newRow("raw control character") << QByteArray("{\"a\":\"x\ny\"}") << "at position 7";
        QTest::newRow("bad escape") << QByteArray(R"({"a":"\x"})") << "invalid escape at position 7";
        QTest::newRow("single quotes") << QByteArray("{'a':1}") << "at position 1";
        QTest::newRow("empty file") << QByteArray() << "at position 0";
    }
    void malformedDocumentNamesThePosition()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString message = loadError(bytes);
        QVERIFY2(message.startsWith("The file qelmob.json is not well-formed JSON: "), qPrintable(message));
        QVERIFY2(message.endsWith(expected), qPrintable(message));
    }

    // Each document is well-formed JSON but of the wrong shape, and the full message names the
    // first problem found. In the last row, Size given as a string is reported before the missing
    // userName column, so value kinds are checked first.
    void documentOfAnotherStructureIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no FDBS") << QByteArray(R"({"x":1})") << "the document has no \"FDBS\"";
        QTest::newRow("no table") << QByteArray(R"({"FDBS":{"Manager":{"TableList":[]}}})") << "it holds no table";
        QTest::newRow("no userName column")
            << QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"Name":"dsLogin","ColumnList":[)"
                          R"({"Name":"company","DataType":"WideString"}]}]}}})")
            << "its table has no text column \"userName\"";
        QTest::newRow("company not text")
            << QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"Name":"dsLogin","ColumnList":[)"
                          R"({"Name":"company","DataType":"Int32"},{"Name":"userName","DataType":"WideString"}]}]}}})")
            << "its table has no text column \"company\"";
        QTest::newRow("wrong kind of value")
            << QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"Name":"dsLogin","ColumnList":[)"
                          R"({"Name":"company","DataType":"WideString","Size":"200"}]}]}}})")
            << "\"Size\" in Column has the wrong kind of value";
    }
    void documentOfAnotherStructureIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(loadError(bytes), "The file qelmob.json is not a remembered-login file: " + expected);
    }

    // The row posted before the failed load is gone: the table is left closed, and after opening
    // it again it has zero records.
    void failedLoadLeavesTheTableClosed()
    {
        QTemporaryDir dir;
        RememberedLoginTable t;
        t.open();
        t.setValue("company", QStringLiteral("X"));
        t.post();
        QVERIFY_THROWS_EXCEPTION(zorel::Error, t.loadFromFile(writeTemp(dir, "{")));
        QVERIFY(!t.isOpen());
        t.open();
        QCOMPARE(t.recordCount(), 0);
    }
};

// Runs the tests with only a QCoreApplication; the .moc include supplies the meta-object code for
// the QObject class declared in this .cpp.
QTEST_GUILESS_MAIN(TestRememberedLoginFile)
#include "test_remembered_login_file.moc"
