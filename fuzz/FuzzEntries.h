#pragma once

#include <QByteArray>
#include <stdexcept>
#include <vector>

namespace zorel::fuzz {

// Thrown when a parser breaks one of its own promises (a decoded text that does not encode
// back, a written file that does not read back, ...). A clean zorel::Error is never one.
class BrokenPromise : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One parser of outside input, fed arbitrary bytes. It returns both when the input is taken
// and when it is refused cleanly (a zorel::Error where the input is at fault); anything
// escaping it is a fault.
struct Entry {
    const char* name;
    void (*run)(const QByteArray& input);
};

// Every entry point, by the name of its fuzz target and of its regression folder.
const std::vector<Entry>& entries();

} // namespace zorel::fuzz
