// TecNet list of many entries: reading it and filling the grid's table against a bare
// pugixml parse of the same bytes; the whole "Get Lista Mesaje" over HTTP against a bare
// libcurl request and parse; and the peak memory of the list, each side measured in a
// process of its own.
//
//   zorel-bench-list [--entries N] [--rounds R]      (defaults: 100000 entries, 5 rounds)
//   zorel-bench-list --memory program|floor FILE     (one memory measurement; prints peak-kib N)

#include "BackgroundAction.h"
#include "BenchEnv.h"
#include "BenchStats.h"
#include "ConnectionModuleSetup.h"
#include "CpuClock.h"
#include "ErrorBox.h"
#include "QuietMessages.h"
#include "FloorHttp.h"
#include "MemTable.h"
#include "PeakMemory.h"
#include "TecNetListBench.h"
#include "TecNetListFloor.h"
#include "TecNetStandin.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

using namespace zorel::bench;
using zorel::test::TecNetStandin;

namespace {

// Both times are in milliseconds, and both are filled by timed.
struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// Wall time, and CPU time by the given clock (this thread, or the whole process when the
// work involves the stand-in's threads).
Timing timed(const std::function<void()>& work, double (*cpuClock)())
{
    // The CPU clock is read before the wall timer starts, and it gives seconds, hence the factor
    // of 1000: 0.0125 s becomes 12.5 ms.
    QElapsedTimer timer;
    const double cpu = cpuClock();
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1e6, (cpuClock() - cpu) * 1000};
}

// Holds the per-round timings of one side; medians are taken over wall and cpu separately.
struct Series {
    std::vector<double> wall, cpu;
    void add(const Timing& t)
    {
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
    }
};

// The wall medians are the result's figures; the CPU medians and the name of the clock used go
// into its notes, with one decimal.
void printRow(const QString& title, const Series& program, const Series& floor, const QString& floorText,
              const QString& cpuText)
{
    printResult({title, QStringLiteral("ms"), median(program.wall), median(floor.wall),
                 QStringLiteral("%1; CPU (%2): program %3 ms, floor %4 ms")
                     .arg(floorText, cpuText)
                     .arg(median(program.cpu), 0, 'f', 1)
                     .arg(median(floor.cpu), 0, 'f', 1)});
}

QByteArray readFile(const char* path)
{
    QFile f(QString::fromLocal8Bit(path));
    // A missing or unreadable file throws, and main's catch turns that into exit code 1.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + path);
    return f.readAll();
}

// One memory measurement in this process: the peak growth of resident memory while the
// list is read, after everything else is in place.
int measureMemory(int argc, char** argv, const char* side, const char* path)
{
    // The floor side builds no QApplication and no window, so its process holds little beyond the
    // file and the parse.
    if (std::strcmp(side, "floor") == 0) {
        const QByteArray file = readFile(path);
        const std::string bytes(file.constData(), size_t(file.size()));
        // The peak is reset and the baseline taken after the file is loaded, so the figure is the
        // growth during parsing alone.
        resetPeakResident();
        const long before = residentKib();
        const std::vector<std::string> ids = readTecNetListFloor(bytes);
        std::printf("peak-kib %ld entries %zu\n", peakResidentKib() - before, ids.size());
        return 0;
    }
    if (std::strcmp(side, "program") != 0)
        throw std::runtime_error("--memory takes program or floor");
    // The program side builds the application, the connection module and the shown window first,
    // so their memory falls in the baseline rather than in the figure.
    QApplication app(argc, argv);
    createConnectionModule();
    TZorim_TecNet_PreluareComenzi_REST window;
    window.show();
    QApplication::processEvents();
    const QByteArray bytes = readFile(path);
    resetPeakResident();
    const long before = residentKib();
    const int rows = readListIntoWindow(window, bytes);
    // Events are processed inside the measured span, so the grid taking in the rows counts toward
    // the peak.
    QApplication::processEvents();
    std::printf("peak-kib %ld entries %d\n", peakResidentKib() - before, rows);
    return 0;
}

// Runs this executable again in memory mode and reads its single output line; for example
// "peak-kib 52340 entries 100000" splits into four words, word 3 must equal expected, and word 1,
// 52340, is returned.
long childPeakKib(const QString& side, const QString& file, int expected)
{
    QProcess child;
    // The child's stderr passes through, so its errors show in this process's output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), side, file});
    // Waits up to 300000 ms, which is five minutes; a timeout or a non-zero exit throws.
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        throw std::runtime_error("the memory measurement of the " + side.toStdString() + " failed");
    const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
    if (words.size() != 4 || words[0] != "peak-kib" || words[3].toInt() != expected)
        throw std::runtime_error("the memory measurement of the " + side.toStdString() + " read a wrong list");
    return words[1].toLong();
}

} // namespace

int main(int argc, char** argv)
{
    quietOffscreenWarnings();
    try {
        // Memory mode is checked before any QApplication exists, because the program side creates
        // its own; it needs exactly three arguments.
        if (argc == 4 && std::strcmp(argv[1], "--memory") == 0)
            return measureMemory(argc, argv, argv[2], argv[3]);

        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Zorel"));
        const int entries = intOption(argc, argv, "--entries", 100000);
        const int rounds = intOption(argc, argv, "--rounds", 5);
        QStringList errorBox;
        zorel::ErrorBox::setRecorder([&](const QString& text) { errorBox << text; });

        // the windows load their configuration when shown, as in the program
        createConnectionModule();
        // The same reply bytes feed the in-process reads and, once written to a file, the memory
        // measurements.
        const QByteArray bytes = makeTecNetList(entries);
        // The floor gets a std::string copy, made outside the timings.
        const std::string floorBytes(bytes.constData(), size_t(bytes.size()));
        bool ok = true;

        // reading and filling, from the reply's bytes
        {
            TZorim_TecNet_PreluareComenzi_REST window;
            window.show();
            QApplication::processEvents();
            Series program, floor;
            // Runs rounds + 1 passes; round 0 warms the caches and is left out of the series.
            for (int round = 0; round <= rounds; ++round) {
                int rows = 0;
                size_t ids = 0;
                const Timing p = timed(
                    [&] {
                        // Pending events run inside the timing, so the grid's update is counted.
                        rows = readListIntoWindow(window, bytes);
                        QApplication::processEvents();
                    },
                    threadCpuSeconds);
                const Timing f = timed([&] { ids = readTecNetListFloor(floorBytes).size(); }, threadCpuSeconds);
                // The row and id counts are checked in every round, warm-up included.
                ok &= rows == entries && ids == size_t(entries);
                if (round > 0) {
                    program.add(p);
                    floor.add(f);
                }
            }
            printRow(QStringLiteral("TecNet list, %1 entries: read + table fill").arg(entries), program, floor,
                     QStringLiteral("floor: bare pugixml parse of the same bytes, ids collected"),
                     QStringLiteral("this thread"));
        }

        // the whole "Get Lista Mesaje", over HTTP from the stand-in
        {
            const BenchEnv& env = BenchEnv::get();
            TecNetStandin standin(QStringLiteral("bench-user"), QStringLiteral("bench-pass"));
            // The ids take the same seven-digit form as makeTecNetList's, from TN-0000000 onward.
            for (int i = 0; i < entries; ++i)
                standin.addMessage(QStringLiteral("TN-%1").arg(i, 7, 10, QChar(u'0')), QStringLiteral("<Order/>"));
            standin.start();
            env.sql(env.companyDb,
                    QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = $1, "
                                   "user_name = $2, user_pass = $3 where firma = 'TECNET'"),
                    {standin.address(), standin.userName(), standin.password()});

            TZorim_TecNet_PreluareComenzi_REST window;
            window.show();
            QApplication::processEvents();
            std::string form;
            for (const auto& [name, value] : {std::pair<const char*, std::string>{"username", "bench-user"},
                                              {"password", "bench-pass"},
                                              {"http_message_type", "HttpMsgListOfMessagesToDownload"},
                                              {"retailerId", "-666"},
                                              {"nonEdiTecnet", "true"}})
                addFormField(form, name, value);
            const std::string url = standin.url().toStdString();
            FloorHttp http;

            Series program, floor;
            for (int round = 0; round <= rounds; ++round) {
                // The list is cleared each round, so the check below sees only this round's error
                // boxes, and the print after the loop shows only the last round's.
                errorBox.clear();
                const Timing p = timed(
                    [&] {
                        // The click starts background work, and waitForAll holds until that work
                        // ends, for at most 600000 ms, which is ten minutes.
                        window.Button1->click();
                        if (!zorel::BackgroundAction::waitForAll(600000))
                            throw std::runtime_error("the list did not end");
                    },
                    processCpuSeconds);
                size_t ids = 0;
                const Timing f = timed(
                    [&] {
                        // Any status other than 200 throws out of main with exit code 1.
                        if (http.post(url, form) != 200)
                            throw std::runtime_error("floor: the list request failed");
                        ids = readTecNetListFloor(http.body()).size();
                    },
                    processCpuSeconds);
                // A round passes only with no error box, a full dsComenzi and a full floor id
                // list.
                ok &= errorBox.isEmpty() && window.dsComenzi->recordCount() == entries && ids == size_t(entries);
                if (round > 0) {
                    program.add(p);
                    floor.add(f);
                }
            }
            if (!errorBox.isEmpty())
                std::fprintf(stderr, "FAILED: %s\n", errorBox.join(QStringLiteral("; ")).toUtf8().constData());
            printRow(QStringLiteral("TecNet list, %1 entries: Get Lista Mesaje over HTTP").arg(entries), program, floor,
                     QStringLiteral("floor: one libcurl request, pugixml parse, ids collected"),
                     QStringLiteral("process, stand-in included"));
        }

        // peak memory, one process per measurement
        {
            // The temporary directory and its file are removed when this block ends, after all the
            // children have read the file.
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("list.xml"));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write the list file");
            out.close();
            std::vector<double> program, floor;
            // This section always runs three rounds, not --rounds, alternating program and floor
            // children with no warm-up dropped; the KiB figures become MiB.
            for (int round = 0; round < 3; ++round) {
                program.push_back(double(childPeakKib(QStringLiteral("program"), file, entries)) / 1024);
                floor.push_back(double(childPeakKib(QStringLiteral("floor"), file, entries)) / 1024);
            }
            // The notes carry the reply size, which is roughly 4.8 MiB at the default 100000
            // entries of 50 bytes each.
            printResult({QStringLiteral("TecNet list, %1 entries: peak memory").arg(entries), QStringLiteral("MiB"),
                         median(program), median(floor),
                         QStringLiteral("peak resident growth while reading; reply %1 MiB")
                             .arg(double(bytes.size()) / (1024 * 1024), 0, 'f', 1)});
        }
        destroyConnectionModule();
        // ok gathers every count check of the two timed sections; the memory section checks its
        // counts by throwing instead.
        if (!ok)
            std::fprintf(stderr, "FAILED: a list was not read whole\n");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorel-bench-list: %s\n", e.what());
        return 1;
    }
}
