#pragma once

#include "BackgroundAction.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>

class QLabel;
namespace zorel {
class MemTable;
}
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace zorel::intake {

class IntakeEngine;

// The window side of the intake work that runs off the window's thread: the buttons that
// would start more work are disabled while it runs; a run shows its progress and a stop
// button, and the journal's notices, in the header band's free space right of the buttons.
class IntakeRunView : public QObject {
    Q_OBJECT
public:
    // x: where the free space of the header band begins.
    IntakeRunView(QWidget* header, int x, QList<QPushButton*> buttons);

    bool isRunning() const { return action_->isRunning(); }
    BackgroundAction& action() { return *action_; }

    // Runs work off the window's thread. When it has ended, what it raised goes to the
    // error box, or then() runs: either way as one guarded handler on the window's thread.
    // A run (showsProgress) shows the progress bar and the stop button meanwhile.
    void start(std::function<void()> work, std::function<void()> then, bool showsProgress);

    // Wires a run's engine, made on the worker thread, to the progress bar, the notice and
    // the result table: the row being handled becomes the current one, and its outcome
    // field is posted as each step ends.
    void attach(IntakeEngine& engine, MemTable& table, const QString& outcomeField);

    // For closing the window: true when nothing runs, or when the operator chose to stop
    // the run (it then ends between two messages).
    bool confirmClose();

    QProgressBar* ProgressBarPreluare;
    QPushButton* ButtonOpreste;
    QLabel* LabelJurnal;

signals:
    // Work started (true) or ended (false), however it ended.
    void runningChanged(bool running);

private:
    void setRunning(bool running, bool showsProgress);
    // Shows the progress and posts the outcomes that arrived since the last time.
    void flushRows();

    BackgroundAction* action_;
    QList<QPushButton*> buttons_;
    // A run reports faster than a window needs to repaint: outcomes are kept here and posted
    // a few times a second, and once more when the run ends.
    QTimer* flushTimer_;
    MemTable* table_ = nullptr;
    QString outcomeField_;
    // written on the run's thread, read by flushRows()
    QMutex pendingMutex_;
    QList<QPair<int, QString>> pendingRows_;
    int pendingCurrent_ = -1;
    QPair<int, int> pendingProgress_{0, -1}; // handled, total
};

inline const QString kCloseDuringRunQuestion =
    QStringLiteral("Preluarea comenzilor este in curs. Opriti preluarea?");

// The status text of a run the operator stopped.
QString stoppedRunText(int handled, int total);

} // namespace zorel::intake
