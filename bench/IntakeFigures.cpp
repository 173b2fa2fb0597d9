/*
 * Measures intake runs. RunClock reads process CPU, server CPU and a monotonic wall clock when it
 * is built, and stop() writes the differences into IntakeFigures. Helpers take one figure's median
 * over runs and the highest connection number.
 */
#include "IntakeFigures.h"
#include "BenchStats.h"
#include "CpuClock.h"

#include <QElapsedTimer>
#include <algorithm>

namespace zorel::bench {
namespace {

const ServerCpu& server()
{
    // One ServerCpu, built on first use, is shared by every RunClock.
    static const ServerCpu cpu;
    return cpu;
}

qint64 nowNs()
{
    // Started once, on the first call, so every reading has the same origin and only differences
    // between readings mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}

} // namespace

RunClock::RunClock()
{
    // the sessions closed just before (configuration, the window's showing) end first
    ServerCpu::settle();
    processStart_ = processCpuSeconds();
    serverStart_ = server().seconds();
    wallStartNs_ = nowNs();
}

double medianOf(const std::vector<IntakeFigures>& runs, double IntakeFigures::*field)
{
    std::vector<double> values;
    values.reserve(runs.size());
    for (const IntakeFigures& f : runs)
        values.push_back(f.*field);
    return median(std::move(values));
}

int connectionsUsed(const QList<int>& numbers)
{
    // An empty list gives 0 instead of dereferencing the end iterator.
    return numbers.isEmpty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
}

void RunClock::stop(IntakeFigures& figures)
{
    figures.seconds = double(nowNs() - wallStartNs_) / 1e9;
    ServerCpu::settle();
    figures.processCpuSeconds = processCpuSeconds() - processStart_;
    figures.serverCpuSeconds = server().seconds() - serverStart_;
    figures.cpuSeconds = figures.processCpuSeconds + figures.serverCpuSeconds;
}

} // namespace zorel::bench
