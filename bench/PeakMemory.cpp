/*
 * Reads this process's resident sizes from /proc/self/status and resets the recorded peak through
 * /proc/self/clear_refs. A failure to open, find or write throws std::runtime_error.
 */
#include "PeakMemory.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zorel::bench {
namespace {

long statusField(const char* name)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        throw std::runtime_error("cannot read /proc/self/status");
    char line[256];
    long value = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        // The colon test stops a name from matching a longer field that begins with it. strtol
        // skips the padding and stops at the kB unit.
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    if (value < 0)
        throw std::runtime_error(std::string("no ") + name + " in /proc/self/status");
    return value;
}

} // namespace

long residentKib()
{
    return statusField("VmRSS");
}

long peakResidentKib()
{
    return statusField("VmHWM");
}

void resetPeakResident()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        throw std::runtime_error("cannot open /proc/self/clear_refs");
    const bool written = std::fputs("5", f) >= 0;
    // fclose flushes the buffered write, so a rejected write may only show up here.
    if (std::fclose(f) != 0 || !written)
        throw std::runtime_error("cannot reset the peak resident size");
}

} // namespace zorel::bench
