/*
 * Helpers shared by the benchmark programs: the median of timings, the tab-separated result line
 * on standard output, progress lines on standard error, and the parsing of "--name value" options.
 */
#include "BenchStats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zorel::bench {

double median(std::vector<double> values)
{
    if (values.empty())
        throw std::runtime_error("no figures to take the median of");
    // The vector is a copy, so sorting it leaves the caller's order alone.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // For [3, 1, 2] the middle of the sorted values is 2; for [4, 1, 3, 2] it is (2 + 3) / 2 =
    // 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printResult(const ResultRow& row)
{
    const int decimals = row.decimals >= 0 ? row.decimals : row.unit == u"s" ? 3 : 1;
    const QString program = QString::number(row.program, 'f', decimals) + u' ' + row.unit;
    const QString floor = QString::number(row.floor, 'f', decimals) + u' ' + row.unit;
    // The ratio is program over floor with two decimals, or "-" when the floor is not positive;
    // for example 1.5 s over 1.2 s prints 1.25.
    const QString ratio = row.floor > 0 ? QString::number(row.program / row.floor, 'f', 2) : QStringLiteral("-");
    std::printf("result\t%s\t%s\t%s\t%s\t%s\n", row.benchmark.toUtf8().constData(), program.toUtf8().constData(),
                floor.toUtf8().constData(), ratio.toUtf8().constData(), row.notes.toUtf8().constData());
    // Flushed at once, so each line reaches the collecting script whole and in order, even through
    // a pipe.
    std::fflush(stdout);
}

void progress(const QString& text)
{
    std::fprintf(stderr, "  %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

int intOption(int argc, char** argv, const char* name, int fallback)
{
    // i + 1 < argc stops before the last argument, so a name with no value after it counts as
    // absent; the first occurrence wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            char* end = nullptr;
            const long v = std::strtol(argv[i + 1], &end, 10);
            // "12x", "" and "0" are all refused, as are negative numbers.
            if (!end || *end || v <= 0)
                throw std::runtime_error(std::string(name) + " takes a positive whole number");
            return int(v);
        }
    }
    return fallback;
}

std::string stringOption(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return {};
}

} // namespace zorel::bench
