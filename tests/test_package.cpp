/*
 * Builds the package with the CPack command and configuration fixed at compile time, unpacks it
 * with dpkg-deb, and checks the result from outside as separate processes. The run helper starts
 * every external program with the offscreen Qt platform and a four-minute limit, and failure turns
 * its captured output into a message for QVERIFY2. initTestCase must succeed first: it sets deb
 * and root, which every later slot reads. The data-driven slots then check installed paths, PNG
 * icon sizes, the Depends field, and the desktop and metainfo validators.
 */
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Captured result of one child process; exitCode stays -1 when the process did not finish
// normally.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // A failed start, a timeout and a crash all return exit code -1 with the reason in err, so
    // callers need only check exitCode.
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, {}, (program + QStringLiteral(" did not finish: ") + p.errorString()).toUtf8()};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QString failure(const Run& r)
{
    // The exit code goes on the first line, followed by stdout and then stderr as text.
    return QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

// The ID names the desktop entry, the metainfo file and every icon file checked below.
const QString appId = QStringLiteral(ZOREL_APP_ID);

} // namespace

// The Debian package made by CPack from this build's install rules, unpacked into a temporary
// root: what it holds and what it depends on, and the program in it runs.
class TestPackage : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    // Path of the built package; empty until initTestCase succeeds.
    QString deb;
    // Directory the package was unpacked into; every packaged path is resolved under it.
    QString root;

    // Paths passed in are relative to the package root, e.g. "usr/bin/Zorel" becomes root +
    // "/usr/bin/Zorel".
    QString inRoot(const QString& path) const { return root + u'/' + path; }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            QSKIP("dpkg-deb is missing (package dpkg): the package can be neither made nor unpacked");
        QVERIFY(work.isValid());
        const Run made = run(QStringLiteral(ZOREL_CPACK_COMMAND),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                              QStringLiteral(ZOREL_CPACK_CONFIG), QStringLiteral("-B"), work.path()});
        QVERIFY2(made.exitCode == 0, qPrintable(failure(made)));
        // The expected name combines the version define with a fixed amd64 architecture, so it
        // must match the name CPack writes or the existence check fails.
        deb = work.filePath(QStringLiteral("zorel_" ZOREL_VERSION "_amd64.deb"));
        QVERIFY2(QFile::exists(deb), qPrintable(failure(made)));
        root = work.filePath(QStringLiteral("root"));
        // -x extracts only the file tree, without control files, which the Depends check reads
        // from the .deb itself.
        const Run unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
        QVERIFY2(unpacked.exitCode == 0, qPrintable(failure(unpacked)));
    }

    void unpackedProgramPrintsItsVersion()
    {
        const Run r = run(inRoot(QStringLiteral("usr/bin/Zorel")), {QStringLiteral("--version")});
        QCOMPARE(r.exitCode, 0);
        // Exact bytes are compared: one line ending in a newline, with nothing on stderr.
        QCOMPARE(r.out, QByteArray("Zorel " ZOREL_VERSION "\n"));
        QCOMPARE(r.err, QByteArray());
    }

    void packageHoldsItsFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << QStringLiteral("usr/bin/Zorel");
        QTest::newRow("menu entry") << QStringLiteral("usr/share/applications/%1.desktop").arg(appId);
        QTest::newRow("metainfo") << QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(appId);
        QTest::newRow("icon, SVG") << QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(appId);
        QTest::newRow("icon, 48 px") << QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png").arg(appId);
        QTest::newRow("icon, 256 px") << QStringLiteral("usr/share/icons/hicolor/256x256/apps/%1.png").arg(appId);
        QTest::newRow("manual page") << QStringLiteral("usr/share/man/man1/Zorel.1.gz");
        QTest::newRow("unattended intake") << QStringLiteral("usr/bin/zorel-intake");
        QTest::newRow("unattended intake, manual page") << QStringLiteral("usr/share/man/man1/zorel-intake.1.gz");
        QTest::newRow("copyright") << QStringLiteral("usr/share/doc/zorel/copyright");
        QTest::newRow("changelog") << QStringLiteral("usr/share/doc/zorel/changelog.gz");
        // every SQL file of the journal and every systemd unit the repository holds
        const QDir sql(QStringLiteral(ZOREL_JOURNAL_SQL_DIR));
        // Rows come from the source tree at run time, so adding an SQL file or unit there adds a
        // required path without changing this test.
        for (const QString& name : sql.entryList({QStringLiteral("*.sql")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << QStringLiteral("usr/share/zorel/sql/") + name;
        const QDir units(QStringLiteral(ZOREL_SYSTEMD_UNIT_DIR));
        for (const QString& name : units.entryList({QStringLiteral("*.service"), QStringLiteral("*.timer")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << QStringLiteral("usr/lib/systemd/system/") + name;
    }
    void packageHoldsItsFiles()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(inRoot(path)).isFile(), qPrintable(path));
    }

    void pngIconsHaveTheSizeOfTheirFolder()
    {
        const QDir hicolor(inRoot(QStringLiteral("usr/share/icons/hicolor")));
        QDirIterator it(hicolor.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
        int icons = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            // hicolor/<N>x<N>/apps/<id>.png
            const int size = hicolor.relativeFilePath(path).section(u'x', 0, 0).toInt();
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(size, size));
            ++icons;
        }
        // Guards against the loop passing without checking anything when no PNG was unpacked.
        QVERIFY(icons > 0);
    }

    // Depends is computed from the program's libraries by dpkg-shlibdeps.
    void dependenciesComeFromTheProgram_data()
    {
        QTest::addColumn<QString>("package");
        for (const char* p : {"libpq5", "libcurl4", "libqt6widgets6", "libpugixml1v5", "zlib1g", "libc6"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void dependenciesComeFromTheProgram()
    {
        QFETCH(QString, package);
        // dpkg-deb -f prints only the named control field; it is read again for each row.
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        QVERIFY2(r.exitCode == 0, qPrintable(failure(r)));
        QStringList names;
        // Each comma-separated entry is cut at its first space, so "libc6 (>= 2.34)" becomes
        // "libc6" and a version constraint never blocks the match.
        for (const QString& item : QString::fromUtf8(r.out).split(u',', Qt::SkipEmptyParts))
            names << item.trimmed().section(u' ', 0, 0);
        QVERIFY2(names.contains(package), r.out.constData());
    }

    void menuFilesPassTheirValidators_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry") << QStringLiteral("desktop-file-validate")
                                       << QStringList{QStringLiteral("usr/share/applications/%1.desktop").arg(appId)};
        QTest::newRow("metainfo") << QStringLiteral("appstreamcli")
                                  << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                 QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(appId)};
    }
    void menuFilesPassTheirValidators()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        // A missing validator skips only that row, not the other validator.
        if (QStandardPaths::findExecutable(validator).isEmpty())
            QSKIP(qPrintable(validator + QStringLiteral(" is missing (scripts/lib/common.sh installs it)")));
        // Only the last argument is a path; it is made absolute under root, while options such as
        // --no-net are left as they are.
        arguments.last() = inRoot(arguments.last());
        const Run r = run(validator, arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(failure(r)));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
