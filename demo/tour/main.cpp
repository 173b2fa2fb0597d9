// A scripted tour of Zorel through its real windows, for machines without a display: log in,
// list and take TecNet orders, take ExpertSupplier orders, search the documents, look up the
// intake history and a document as received, open the settings. Saves a PNG
// of each window into OUT_DIR, prints each step's outcome, and exits non-zero if a step fails.
//
//   zorel-tour OUT_DIR COMPANY OPERATOR PASSWORD

#include "BackgroundAction.h"
#include "ApplicationObjects.h"
#include "ApplicationTitle.h"
#include "ErrorBox.h"
#include "HistoryDocumentView.h"
#include "HistoryModel.h"
#include "u_Zorel_DocDeTransmis.h"
#include "HistoryDayChart.h"
#include "u_Zorel_IstoricPreluari.h"
#include "u_Zorel_Setari.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_Menu.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_mLogin.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

namespace {

QStringList errors;
QString outDir;
int failures = 0;

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void save(QWidget* window, const QString& name)
{
    const QString path = QDir(outDir).filePath(name + ".png");
    window->grab().save(path);
    say(QStringLiteral("    saved %1").arg(path));
}

template <class T = QPushButton>
T* child(QWidget* window, const char* name)
{
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        say(QStringLiteral("    %1 has no control %2").arg(window->objectName(), QString::fromLatin1(name)));
    return w;
}

void click(QAbstractButton* button)
{
    if (button)
        button->click();
    // the windows' work runs off their thread: wait for it to end
    if (!zorel::BackgroundAction::waitForAll(300000))
        say(QStringLiteral("    the work started by %1 did not end").arg(button ? button->text() : QString()));
    QApplication::processEvents();
}

QString labelText(QWidget* window)
{
    QLabel* l = child<QLabel>(window, "LabelStatus");
    return l ? l->text() : QString();
}

void printGrid(QWidget* window)
{
    QTableView* grid = child<QTableView>(window, "StringGrid1");
    if (!grid || !grid->model())
        return;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString().left(90);
        say(QStringLiteral("    | %1").arg(cells.join(QStringLiteral(" | "))));
    }
}

// Processes events until done() holds; false when it still does not after 30 seconds.
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Runs one step: it passes when its check holds and no error reached the error box.
void step(const QString& title, const std::function<bool()>& body)
{
    say(QStringLiteral("* %1").arg(title));
    errors.clear();
    const bool ok = body() && errors.isEmpty();
    for (const QString& e : errors)
        say(QStringLiteral("    error box: %1").arg(e));
    say(ok ? QStringLiteral("    ok") : QStringLiteral("    FAILED"));
    if (!ok)
        ++failures;
}

// The offscreen platform warns about window-manager features it lacks; nothing to act on.
void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith(QStringLiteral("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s%s\n", type == QtDebugMsg ? "" : "warning: ", text.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietOffscreenWarnings);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorel"));
    if (argc != 5) {
        std::fprintf(stderr, "usage: zorel-tour OUT_DIR COMPANY OPERATOR PASSWORD\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    const QString company = QString::fromLocal8Bit(argv[2]);
    const QString op = QString::fromLocal8Bit(argv[3]);
    const QString password = QString::fromLocal8Bit(argv[4]);
    QDir().mkpath(outDir);
    zorel::ErrorBox::setRecorder([](const QString& text) { errors << text; });
    // The tour logs in as the program itself would.
    zorel::ApplicationTitle::setExecutablePath(QDir(QCoreApplication::applicationDirPath()).filePath("Zorel"));

    createApplicationObjects();
    Zorim_Menu->show();
    QApplication::processEvents();
    save(Zorim_Menu, QStringLiteral("1-menu"));

    step(QStringLiteral("Log in as %1 at \"%2\"").arg(op, company), [&] {
        QTimer::singleShot(0, mLogin, [&] {
            // as an operator would, type only once the window has prepared itself on screen
            QDeadlineTimer deadline(30000);
            while (mLogin->preparationPending() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            mLogin->Edit1->setText(company);
            mLogin->Edit2->setText(op);
            mLogin->Edit3->setText(password);
            save(mLogin, QStringLiteral("2-login"));
            mLogin->Button1->click();
            if (mLogin->isVisible()) // a refused login leaves the window open
                mLogin->reject();
        });
        click(Zorim_Menu->ButtonLogin);
        save(Zorim_Menu, QStringLiteral("3-menu-after-login"));
        say(QStringLiteral("    menu shows \"%1\"").arg(Zorim_Menu->LabelNumeFirma->text()));
        return Zorim_Menu->Layout2->isVisible();
    });

    QWidget* tecnet = Zorim_TecNet_PreluareComenzi_REST;
    step(QStringLiteral("TecNet: list the waiting order messages"), [&] {
        click(Zorim_Menu->ButtonPreluareComenzi_TecNet);
        click(child(tecnet, "Button1"));
        say(QStringLiteral("    status: %1").arg(labelText(tecnet)));
        printGrid(tecnet);
        return labelText(tecnet).startsWith(QStringLiteral("au fos preluate Comenzi in numar de "));
    });
    step(QStringLiteral("TecNet: take the orders"), [&] {
        click(child(tecnet, "Button2"));
        say(QStringLiteral("    status: %1").arg(labelText(tecnet)));
        printGrid(tecnet);
        save(tecnet, QStringLiteral("4-tecnet"));
        return labelText(tecnet) == QStringLiteral("Comenzile au fost preluate");
    });

    QWidget* expertsupp = Zorim_ExpertSupp_PreluareComenzi_REST;
    step(QStringLiteral("ExpertSupplier: take the orders"), [&] {
        click(Zorim_Menu->ButtonPreluareComenzi_ExpSupp);
        click(child(expertsupp, "ButtonPreluareCmdC"));
        say(QStringLiteral("    status: %1").arg(labelText(expertsupp)));
        printGrid(expertsupp);
        save(expertsupp, QStringLiteral("5-expertsupp"));
        return labelText(expertsupp).startsWith(QStringLiteral("Numar de documente prelucrate = "));
    });

    QWidget* docs = Zorel_DocDeTransmis;
    step(QStringLiteral("Documents: search the default period"), [&] {
        click(Zorim_Menu->ButtonAvzFact);
        click(child<QToolButton>(docs, "Button3"));
        printGrid(docs);
        save(docs, QStringLiteral("6-documents"));
        QTableView* grid = child<QTableView>(docs, "StringGrid1");
        return grid && grid->model() && grid->model()->rowCount() > 0;
    });

    TZorel_IstoricPreluari* history = Zorel_IstoricPreluari;
    step(QStringLiteral("History: what came in this week, and a refused order as received"), [&] {
        click(child(Zorim_Menu, "ButtonIstoric"));
        // the grid's first page, and the chart of the week's days above it
        if (!waitUntil([&] { return !history->model->isLoading() && !history->ChartZile->series().empty(); }))
            return false;
        printGrid(history);
        // the refused order shows why, and its document exactly as the provider sent it
        int refused = -1;
        for (int r = 0; r < history->model->rowCount() && refused < 0; ++r)
            if (history->model->entry(r).outcome == u"refused")
                refused = r;
        if (refused < 0)
            return false;
        history->StringGrid1->setCurrentIndex(history->model->index(refused, 0));
        if (!waitUntil([&] { return !history->DocumentView->bytes().isEmpty(); }))
            return false;
        say(QStringLiteral("    %1").arg(history->DocumentView->LabelMd5->text()));
        save(history, QStringLiteral("7-history"));
        return true;
    });

    step(QStringLiteral("Settings: the dialog, and where the database password is kept"), [&] {
        Zorim_Menu->ActionSetari->trigger();
        QApplication::processEvents();
        auto* settings = Zorim_Menu->findChild<TZorel_Setari*>();
        if (!settings || !settings->isVisible())
            return false;
        // without a session keyring (no display, no D-Bus session) the dialog says what that means
        say(settings->LabelKeyring->isVisible() ? QStringLiteral("    no keyring: the password stays in the file")
                                                : QStringLiteral("    the password is kept in the keyring"));
        save(settings, QStringLiteral("8-settings"));
        settings->reject();
        return true;
    });

    say(failures ? QStringLiteral("Tour: %1 step(s) failed.").arg(failures) : QStringLiteral("Tour: every step passed."));
    destroyApplicationObjects();
    return failures ? 1 : 0;
}
