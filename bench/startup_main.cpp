// Start-up to the first painted window: starts the program's start-up (zorel-bench-startup-menu),
// a bare Qt program with one empty window (zorel-bench-startup-bare) and one whose window shows
// a button with text (zorel-bench-startup-text), both linked against the program's libraries,
// in turn, each as a fresh process, and times each from just before the process is created to
// the moment its window has been painted.
//
//   zorel-bench-startup [--runs N]       (default 15 runs of each, after one warm-up of each)

#include "BenchStats.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace zorel::bench;

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string siblingPath(const char* name)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find this program's folder");
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

struct StartFigures {
    double wallMs = 0; // process creation to first paint
    double cpuMs = 0;  // the whole process's CPU time
};

StartFigures timeToFirstPaint(const std::string& program)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const long long start = monotonicNs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);

    long long painted = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "first-paint-ns %lld", &painted) != 1)
        throw std::runtime_error(program + " did not report its first paint");
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return {double(painted - start) / 1e6, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

struct Series {
    std::vector<double> wall, cpu;
    void add(const StartFigures& f)
    {
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
    }
};

void printRow(const QString& title, const Series& program, const Series& floor, const QString& floorText, int runs)
{
    printResult({title, QStringLiteral("ms"), median(program.wall), median(floor.wall),
                 QStringLiteral("floor: %1; median of %2 starts each; CPU: program %3 ms, floor %4 ms")
                     .arg(floorText)
                     .arg(runs)
                     .arg(median(program.cpu), 0, 'f', 1)
                     .arg(median(floor.cpu), 0, 'f', 1)});
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const int runs = intOption(argc, argv, "--runs", 15);
        const std::string menu = siblingPath("zorel-bench-startup-menu");
        const std::string bare = siblingPath("zorel-bench-startup-bare");
        const std::string text = siblingPath("zorel-bench-startup-text");
        Series program, empty, withText;
        // turns alternate so that a drift of the machine's speed touches every side alike
        for (int run = 0; run <= runs; ++run) {
            const StartFigures p = timeToFirstPaint(menu);
            const StartFigures e = timeToFirstPaint(bare);
            const StartFigures t = timeToFirstPaint(text);
            if (run > 0) {
                program.add(p);
                empty.add(e);
                withText.add(t);
            }
        }
        printRow(QStringLiteral("Start-up to the first painted main menu"), program, empty,
                 QStringLiteral("bare Qt program with the program's libraries, one empty window"), runs);
        printRow(QStringLiteral("Start-up to the first painted main menu, text floor"), program, withText,
                 QStringLiteral("bare Qt program with the program's libraries, one window with a text button"), runs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorel-bench-startup: %s\n", e.what());
        return 1;
    }
}
