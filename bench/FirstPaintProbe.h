#pragma once

#include <QObject>

class QWidget;

namespace zorel::bench {

// Watches a window for its first paint. Once the paint that the event loop is delivering has
// been done whole (the window and its children drawn), writes the monotonic clock in
// nanoseconds to standard output and ends the process at once, so that no teardown counts.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool seen_ = false;
};

} // namespace zorel::bench
