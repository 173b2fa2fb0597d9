/*
 * Benchmarks the ExpertSupplier intake three ways, each round against a freshly served
 * ExpertSuppStandin: by clicking the real window's button, and by the floor loop with or without
 * the journal. serve() fills the provider with documents and points the company's web service row
 * at it, then each run marks the server connection log, times the work and fills IntakeFigures.
 * RunChecks collects whether every document was taken, confirmed and, where a journal is used,
 * acknowledged in it.
 */
#include "ExpertSuppIntakeBench.h"
#include "BackgroundAction.h"
#include "EventLoopGap.h"
#include "PeakMemory.h"
#include "BenchEnv.h"
#include "ExpertSuppFloor.h"
#include "ExpertSuppStandin.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "Settings.h"
#include "u_dmCon.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QLabel>
#include <QPushButton>

namespace zorel::bench {

using test::ExpertSuppStandin;

namespace {

const QString kKey = QStringLiteral("bench-expertsupp-key");
// Buyers are picked in turn by document index, so a run spreads its orders over these three.
const char* const kBuyers[] = {"CLI001", "CLI002", "CLI003"};

int tcpConnections(const ExpertSuppStandin& standin)
{
    // The connection of each recorded request goes to connectionsUsed.
    QList<int> numbers;
    for (const test::RecordedRequest& r : standin.requests())
        numbers << r.connection;
    return connectionsUsed(numbers);
}

// The document of order number, the i-th of its run.
QByteArray documentBody(const QByteArray& number, int i)
{
    // For i = 4 the buyer is kBuyers[1], "CLI002"; every document has the same two lines.
    return "{\"orderNumber\": \"" + number + "\", \"buyer\": \"" + kBuyers[i % 3] +
           "\", \"lines\": [{\"item\": \"ART-100\", \"quantity\": 2}, "
           "{\"item\": \"ART-200\", \"quantity\": 1.5}]}";
}

// The message ids of a run: the process id keeps them apart from an earlier bench's, which
// the journal may still hold as accepted.
QString messagePrefix(const QString& tag)
{
    // With process id 1234 and tag "p2" the prefix is "ES-1234-p2-".
    return QStringLiteral("ES-%1-%2-").arg(QCoreApplication::applicationPid()).arg(tag);
}

} // namespace

ExpertSuppIntakeBench::ExpertSuppIntakeBench(int documents, ServerConnectionLog& log, QStringList& errorBox)
    : documents_(documents), log_(log), errorBox_(errorBox),
      window_(std::make_unique<TZorim_ExpertSupp_PreluareComenzi_REST>())
{
}

ExpertSuppIntakeBench::~ExpertSuppIntakeBench() = default;

std::unique_ptr<ExpertSuppStandin> ExpertSuppIntakeBench::serve(const QString& tag)
{
    // Each serve() makes a new provider, so a round never sees the requests or confirmations of
    // another.
    auto standin = std::make_unique<ExpertSuppStandin>(kKey);
    const QString run = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(tag);
    for (int i = 0; i < documents_; ++i) {
        const QByteArray number = QStringLiteral("BENCH-ES-%1-%2").arg(run).arg(i).toUtf8();
        // Message ids are the prefix plus the index in six zero-padded digits: i = 7 gives
        // "...000007", which keeps them in index order as strings.
        standin->addDocument({messagePrefix(tag) + QStringLiteral("%1").arg(i, 6, 10, QChar(u'0')), QStringLiteral("ORDERS"),
                              documentBody(number, i), "application/json"});
    }
    standin->setLatency(latencyMs_);
    standin->start();
    // Both the window and the floor read the provider's address and key from this row, so it must
    // point at the new provider before the run starts.
    BenchEnv::get().sql(BenchEnv::get().companyDb,
                        QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = $1, "
                                       "user_pass = $2 where firma = 'ExpertSupp_standard'"),
                        {standin->baseAddress(), kKey});
    return standin;
}

IntakeFigures ExpertSuppIntakeBench::runProgram(int round, RunChecks& checks)
{
    const QString tag = QStringLiteral("p%1").arg(round);
    auto standin = serve(tag);
    TZorim_ExpertSupp_PreluareComenzi_REST& w = *window_;
    // Hiding and showing again, then processing events, lets the window settle on screen before
    // the memory reading and the clock start.
    w.hide();
    w.show();
    QCoreApplication::processEvents();
    errorBox_.clear();

    IntakeFigures f;
    f.residentAtStartKib = residentKib();
    // sinceMark then counts only the server connections opened during this run.
    log_.mark();
    RunClock clock;
    // Built just before the click, so only the stretches of this run are measured.
    EventLoopGap gap;
    w.ButtonPreluareCmdC->click();
    // The click only starts background actions; the run counts as ended once all of them finish.
    checks.expect(BackgroundAction::waitForAll(600000), QStringLiteral("ExpertSupplier window: the run did not end"));
    clock.stop(f);
    f.longestLoopGapMs = gap.longestMs();

    f.serverPgConnections = log_.sinceMark();
    f.tcpConnections = tcpConnections(*standin);
    int confirmed = 0;
    // Only confirmations the provider accepted count as taken.
    for (const ExpertSuppStandin::Confirmation& c : standin->confirmations())
        confirmed += c.accepted ? 1 : 0;
    f.taken = confirmed;

    checks.expect(errorBox_.isEmpty(), QStringLiteral("ExpertSupplier window: ") + errorBox_.join(QStringLiteral("; ")));
    // The window reports its count in this label; it must equal the number of documents served.
    checks.expect(w.LabelStatus->text() == QStringLiteral("Numar de documente prelucrate = %1").arg(documents_),
                  QStringLiteral("ExpertSupplier window: status \"%1\"").arg(w.LabelStatus->text()));
    checks.expect(standin->remainingIds().isEmpty() && confirmed == documents_,
                  QStringLiteral("ExpertSupplier window: %1 of %2 documents confirmed").arg(confirmed).arg(documents_));
    checks.expect(acknowledgedInJournal(QStringLiteral("expertsupplier"), messagePrefix(tag)) == documents_,
                  QStringLiteral("ExpertSupplier window: the journal does not hold every document acknowledged"));
    // The row shown last must carry the message written after a document was taken and deleted.
    w.dsEdiDoc.last();
    checks.expect(w.dsEdiDoc.asString(QStringLiteral("qel_msg")) == QStringLiteral("Preluat si sters"),
                  QStringLiteral("ExpertSupplier window: the last row reads \"%1\"")
                      .arg(w.dsEdiDoc.asString(QStringLiteral("qel_msg"))));
    return f;
}

IntakeFigures ExpertSuppIntakeBench::runFloor(int round, RunChecks& checks, bool journaled)
{
    // Journaled round 3 gives "j3", plain round 3 "f3", so their message ids never match the
    // program's "p3".
    const QString tag = QStringLiteral("%1%2").arg(journaled ? u'j' : u'f').arg(round);
    auto standin = serve(tag);
    // The floor calls the procedure as the logged-in user and, when journaled, under the provider
    // name, procedure call, host and lease seconds the program uses.
    ExpertSuppFloorSetup setup{"http://" + standin->baseAddress().toStdString(), kKey.toStdString(),
                               dmCon->glUser.toStdString(), BenchEnv::get().companyConnection(),
                           {journaled, "expertsupplier", "o_exp_sup_preluare_cmd_c($1, $2)", QSysInfo::machineHostName().toStdString(),
                            zorel::Settings::current().journalLeaseSeconds}};

    IntakeFigures f;
    f.residentAtStartKib = residentKib();
    log_.mark();
    RunClock clock;
    const FloorOutcome outcome = runExpertSuppFloor(setup);
    clock.stop(f);

    f.serverPgConnections = log_.sinceMark();
    f.tcpConnections = tcpConnections(*standin);
    f.taken = outcome.taken;
    const QString floor =
        journaled ? QStringLiteral("ExpertSupplier journaled floor: ") : QStringLiteral("ExpertSupplier floor: ");
    checks.expect(outcome.taken == documents_ && standin->remainingIds().isEmpty(),
                  floor + QStringLiteral("%1 of %2 documents taken").arg(outcome.taken).arg(documents_));
    // Only the journaled floor writes to the journal, so the plain floor is checked by counts
    // alone.
    if (journaled)
        checks.expect(acknowledgedInJournal(QStringLiteral("expertsupplier"), messagePrefix(tag)) == documents_,
                      floor + QStringLiteral("the journal does not hold every document acknowledged"));
    return f;
}

JournalFill ExpertSuppIntakeBench::journalFill(int rows) const
{
    const QString number = QStringLiteral("BENCH-ES-SAMPLE");
    // The sample rows reuse the first document of a run, with a fixed order number.
    return {rows, QStringLiteral("expertsupplier"), dmCon->glUser, QString::fromUtf8(documentBody(number.toUtf8(), 0)),
            number};
}

} // namespace zorel::bench
