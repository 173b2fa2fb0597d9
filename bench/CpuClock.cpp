#include "CpuClock.h"
#include "BenchEnv.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <ctime>
#include <stdexcept>
#include <unistd.h>

namespace zorel::bench {
namespace {

double clockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

ServerCpu::ServerCpu()
{
    QFile pidFile(QDir(BenchEnv::get().dataDir).filePath(QStringLiteral("data/postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the server's postmaster.pid");
    postmasterPid_ = pidFile.readLine().trimmed().toInt();
    if (postmasterPid_ <= 0)
        throw std::runtime_error("postmaster.pid names no process");
}

double ServerCpu::seconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(postmasterPid_));
    if (!stat.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the postmaster's CPU times");
    const QByteArray line = stat.readAll();
    // the fields after the command name, which may hold spaces, start after its ')'
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime, stime, cutime, cstime are fields 14 to 17 of the line, 12 to 15 here
    if (fields.size() < 16)
        throw std::runtime_error("unexpected /proc stat line");
    double ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += fields[i].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void ServerCpu::settle()
{
    // a backend ends shortly after its client closes the connection
    QThread::msleep(300);
}

} // namespace zorel::bench
