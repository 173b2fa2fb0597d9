// Start-up to the first painted window: starts the program's start-up (zorel-bench-startup-menu)
// and a bare Qt window (zorel-bench-startup-bare) in turn, each as a fresh process, and times
// each from just before the process is created to the moment its window has been painted.
//
//   zorel-bench-startup [--runs N]       (default 15 runs of each, after one warm-up of each)

#include "BenchStats.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <spawn.h>
#include <stdexcept>
#include <string>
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

// Milliseconds from process creation to the first paint the child reports.
double timeToFirstPaint(const std::string& program)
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
    waitpid(pid, &status, 0);

    long long painted = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "first-paint-ns %lld", &painted) != 1)
        throw std::runtime_error(program + " did not report its first paint");
    return double(painted - start) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const int runs = intOption(argc, argv, "--runs", 15);
        const std::string menu = siblingPath("zorel-bench-startup-menu");
        const std::string bare = siblingPath("zorel-bench-startup-bare");
        std::vector<double> program, floor;
        // turns alternate so that a drift of the machine's speed touches both sides alike
        for (int run = 0; run <= runs; ++run) {
            const double p = timeToFirstPaint(menu);
            const double f = timeToFirstPaint(bare);
            if (run > 0) {
                program.push_back(p);
                floor.push_back(f);
            }
        }
        printResult({QStringLiteral("Start-up to the first painted main menu"), QStringLiteral("ms"), median(program),
                     median(floor),
                     QStringLiteral("median of %1 process starts each; floor: bare Qt program, one empty window")
                         .arg(runs)});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorel-bench-startup: %s\n", e.what());
        return 1;
    }
}
