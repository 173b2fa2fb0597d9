#pragma once

#include <QString>
#include <string>
#include <vector>

namespace zorel::bench {

double median(std::vector<double> values);

// One line of the final table. scripts/bench collects the lines that start with "result"
// from every benchmark and prints them together.
struct ResultRow {
    QString benchmark;
    QString unit;         // "s", "ms", "MiB"
    double program = 0;
    double floor = 0;
    QString notes;        // connection counts and the like
    int decimals = -1;    // of program and floor; -1: 3 for seconds, 1 otherwise
};

void printResult(const ResultRow& row);

// A progress line on standard error, so that a long run shows it is alive.
void progress(const QString& text);

// Parses "--name value" integer options; returns fallback when absent.
int intOption(int argc, char** argv, const char* name, int fallback);
// The value of "--name value"; empty when absent.
std::string stringOption(int argc, char** argv, const char* name);

} // namespace zorel::bench
