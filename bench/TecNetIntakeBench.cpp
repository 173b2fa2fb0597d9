#include "TecNetIntakeBench.h"
#include "BackgroundAction.h"
#include "BenchEnv.h"
#include "EventLoopGap.h"
#include "PeakMemory.h"
#include "TecNetFloor.h"
#include "TecNetStandin.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "Settings.h"
#include "u_dmCon.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QSysInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace zorel::bench {

using test::TecNetStandin;

namespace {

const QString kUser = QStringLiteral("bench-user");
const QString kPassword = QStringLiteral("bench-pass");
const QStringList kBuyers{QStringLiteral("CLI001"), QStringLiteral("CLI002"), QStringLiteral("CLI003")};

int tcpConnections(const TecNetStandin& standin)
{
    QList<int> numbers;
    for (const TecNetStandin::Received& r : standin.received())
        numbers << r.raw.connection;
    return connectionsUsed(numbers);
}

// The message ids of a run: the process id keeps them apart from an earlier bench's, which
// the journal may still hold as accepted.
QString messagePrefix(const QString& tag)
{
    // Process id 4321 with tag p2 gives TN-4321-p2-.
    return QStringLiteral("TN-%1-%2-").arg(QCoreApplication::applicationPid()).arg(tag);
}

} // namespace

TecNetIntakeBench::TecNetIntakeBench(int orders, ServerConnectionLog& log, QStringList& errorBox)
    : orders_(orders), log_(log), errorBox_(errorBox), window_(std::make_unique<TZorim_TecNet_PreluareComenzi_REST>())
{
}

TecNetIntakeBench::~TecNetIntakeBench() = default;

std::unique_ptr<TecNetStandin> TecNetIntakeBench::serve(const QString& tag)
{
    auto standin = std::make_unique<TecNetStandin>(kUser, kPassword);
    const QString run = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(tag);
    for (int i = 0; i < orders_; ++i) {
        const QString number = QStringLiteral("BENCH-TN-%1-%2").arg(run).arg(i);
        // The id is the run prefix plus the index padded to six digits: index 7 gives
        // TN-4321-p2-000007.
        standin->addMessage({messagePrefix(tag) + QStringLiteral("%1").arg(i, 6, 10, QChar(u'0')), QStringLiteral("ORDERS"),
                             test::tecNetOrderXml(number, kBuyers[i % kBuyers.size()],
                                                  {{QStringLiteral("ART-100"), QStringLiteral("2")},
                                                   {QStringLiteral("ART-200"), QStringLiteral("1.5")}}),
                             TecNetStandin::PayloadStyle::Lines76, false});
    }
    standin->setLatency(latencyMs_);
    standin->start();
    BenchEnv::get().sql(BenchEnv::get().companyDb,
                        QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = $1, "
                                       "user_name = $2, user_pass = $3 where firma = 'TECNET'"),
                        {standin->address(), kUser, kPassword});
    return standin;
}

IntakeFigures TecNetIntakeBench::runProgram(int round, RunChecks& checks)
{
    const QString tag = QStringLiteral("p%1").arg(round);
    auto standin = serve(tag);
    TZorim_TecNet_PreluareComenzi_REST& w = *window_;
    // showing the window again reloads the configuration, as the operator's next opening would
    w.hide();
    w.show();
    // Lets the show and its configuration load finish before measuring. Emptying the error box
    // leaves only this run's messages in it.
    QCoreApplication::processEvents();
    errorBox_.clear();

    IntakeFigures f;
    f.residentAtStartKib = residentKib();
    // Marked before the run, so sinceMark() counts only the run's connections.
    log_.mark();
    RunClock clock;
    EventLoopGap gap;
    // Button1 lists the messages and Button2 takes them. Both work in the background, so after
    // each click the bench waits up to 600 s for every background action.
    w.Button1->click();
    checks.expect(BackgroundAction::waitForAll(600000), QStringLiteral("TecNet window: the list did not end"));
    w.Button2->click();
    checks.expect(BackgroundAction::waitForAll(600000), QStringLiteral("TecNet window: the run did not end"));
    // Stopped before the checks, so their queries stay out of the time and CPU figures.
    clock.stop(f);
    f.longestLoopGapMs = gap.longestMs();

    f.serverPgConnections = log_.sinceMark();
    f.tcpConnections = tcpConnections(*standin);
    f.taken = standin->acknowledgedIds().size();

    checks.expect(errorBox_.isEmpty(), QStringLiteral("TecNet window: ") + errorBox_.join(QStringLiteral("; ")));
    checks.expect(w.LabelStatus->text() == QStringLiteral("Comenzile au fost preluate"),
                  QStringLiteral("TecNet window: status \"%1\"").arg(w.LabelStatus->text()));
    checks.expect(standin->remainingIds().isEmpty() && f.taken == orders_,
                  QStringLiteral("TecNet window: %1 of %2 orders acknowledged").arg(f.taken).arg(orders_));
    const QAbstractItemModel* grid = w.StringGrid1->model();
    // The grid needs one row per order, and the last row's second column must end with the suffix
    // checked here.
    checks.expect(grid->rowCount() == orders_ &&
                      grid->index(orders_ - 1, 1).data().toString().endsWith(QStringLiteral(" (mesaj sters)")),
                  QStringLiteral("TecNet window: the grid does not show every order taken"));
    checks.expect(standin->protocolErrors().isEmpty(),
                  QStringLiteral("TecNet window: ") + standin->protocolErrors().join(QStringLiteral("; ")));
    // The count is limited to this run's prefix, so rows of earlier runs and the OLD- fill rows
    // are not included.
    checks.expect(acknowledgedInJournal(QStringLiteral("tecnet"), messagePrefix(tag)) == orders_,
                  QStringLiteral("TecNet window: the journal does not hold every order acknowledged"));
    return f;
}

IntakeFigures TecNetIntakeBench::runFloor(int round, RunChecks& checks, bool journaled)
{
    // Tag j or f plus the round, such as j3, keeps the message ids of journaled and bare floor
    // runs apart from each other and from the program's p tags.
    const QString tag = QStringLiteral("%1%2").arg(journaled ? u'j' : u'f').arg(round);
    auto standin = serve(tag);
    TecNetFloorSetup setup{standin->url().toStdString(), kUser.toStdString(), kPassword.toStdString(),
                           dmCon->glUser.toStdString(), BenchEnv::get().companyConnection(),
                           {journaled, "tecnet", "o_preluare_xml_cmd_c_edi_tecnet($1, $2)", QSysInfo::machineHostName().toStdString(),
                            zorel::Settings::current().journalLeaseSeconds}};

    IntakeFigures f;
    f.residentAtStartKib = residentKib();
    log_.mark();
    RunClock clock;
    // Runs synchronously on this thread, so no event-loop gap is measured.
    const FloorOutcome outcome = runTecNetFloor(setup);
    clock.stop(f);

    f.serverPgConnections = log_.sinceMark();
    f.tcpConnections = tcpConnections(*standin);
    f.taken = standin->acknowledgedIds().size();
    const QString floor = journaled ? QStringLiteral("TecNet journaled floor: ") : QStringLiteral("TecNet floor: ");
    checks.expect(outcome.taken == orders_ && standin->remainingIds().isEmpty(),
                  floor + QStringLiteral("%1 of %2 orders taken").arg(outcome.taken).arg(orders_));
    checks.expect(standin->protocolErrors().isEmpty(), floor + standin->protocolErrors().join(QStringLiteral("; ")));
    if (journaled)
        checks.expect(acknowledgedInJournal(QStringLiteral("tecnet"), messagePrefix(tag)) == orders_,
                      floor + QStringLiteral("the journal does not hold every order acknowledged"));
    return f;
}

JournalFill TecNetIntakeBench::journalFill(int rows) const
{
    const QString number = QStringLiteral("BENCH-TN-SAMPLE");
    return {rows, QStringLiteral("tecnet"), dmCon->glUser,
            test::tecNetOrderXml(number, kBuyers[0],
                                 {{QStringLiteral("ART-100"), QStringLiteral("2")}, {QStringLiteral("ART-200"), QStringLiteral("1.5")}}),
            number};
}

} // namespace zorel::bench
