/*
 * Window-side controls for background intake work: a progress bar, a stop button and a journal
 * notice label placed in the header band, plus the buttons that are disabled while work runs. The
 * engine's step signals fire on the worker thread and are only stored under a mutex. A timer on
 * the window's thread drains them into the progress bar and the result table every 100 ms, and
 * once more when the work ends. A stop goes through the BackgroundAction and ends the run between
 * messages, so the button is disabled rather than hidden.
 */
#include "IntakeRunView.h"
#include "Guard.h"
#include "IntakeEngine.h"
#include "MemTable.h"
#include "QuestionBox.h"

#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <utility>

namespace zorel::intake {
namespace {
// how often a run's outcomes reach the grid: ten times a second is as often as an operator reads
// them, and every time repaints the grid and the progress bar
constexpr int kRowFlushMs = 100;
}

QString stoppedRunText(int handled, int total)
{
    return QStringLiteral("Preluare oprita de operator; mesaje prelucrate = %1 din %2").arg(handled).arg(total);
}

IntakeRunView::IntakeRunView(QWidget* header, int x, QList<QPushButton*> buttons)
    : QObject(header), action_(new BackgroundAction(this)), buttons_(std::move(buttons)),
      flushTimer_(new QTimer(this))
{
    flushTimer_->setInterval(kRowFlushMs);
    connect(flushTimer_, &QTimer::timeout, this, &IntakeRunView::flushRows);

    ProgressBarPreluare = new QProgressBar(header);
    ProgressBarPreluare->setObjectName(QStringLiteral("ProgressBarPreluare"));
    ProgressBarPreluare->setGeometry(x, 32, 260, 22);
    ProgressBarPreluare->setFormat(QStringLiteral("Mesajul %v din %m"));
    ProgressBarPreluare->hide();

    ButtonOpreste = new QPushButton(QStringLiteral("Opreste"), header);
    ButtonOpreste->setObjectName(QStringLiteral("ButtonOpreste"));
    ButtonOpreste->setGeometry(x + 270, 32, 136, 22);
    ButtonOpreste->hide();
    // Disabling after the first click keeps the stop from being requested again while the run
    // finishes its current message.
    connect(ButtonOpreste, &QPushButton::clicked, this, [this] {
        action_->requestStop();
        ButtonOpreste->setEnabled(false);
    });

    LabelJurnal = new QLabel(header);
    LabelJurnal->setObjectName(QStringLiteral("LabelJurnal"));
    LabelJurnal->setGeometry(x, 56, 406, 22);
}

void IntakeRunView::setRunning(bool running, bool showsProgress)
{
    for (QPushButton* b : buttons_)
        b->setEnabled(!running);
    ProgressBarPreluare->setVisible(running && showsProgress);
    ButtonOpreste->setVisible(running && showsProgress);
    // Re-enabled on every change, so a button disabled by a stop in the previous run works in the
    // next one.
    ButtonOpreste->setEnabled(true);
    if (running) {
        ProgressBarPreluare->setRange(0, 0); // busy until the run knows how many messages there are
        ProgressBarPreluare->setValue(0);
    }
    emit runningChanged(running);
}

void IntakeRunView::start(std::function<void()> work, std::function<void()> then, bool showsProgress)
{
    setRunning(true, showsProgress);
    action_->start(std::move(work), [this, then = std::move(then), showsProgress](std::exception_ptr error) {
        // The last flush comes before table_ is cleared, so outcomes that arrived since the last
        // tick still reach the grid; later flushes then write no rows.
        flushTimer_->stop();
        flushRows();
        table_ = nullptr;
        setRunning(false, showsProgress);
        runHandler([&] {
            if (error)
                std::rethrow_exception(error);
            if (then)
                then();
        });
    });
}

void IntakeRunView::attach(IntakeEngine& engine, MemTable& table, const QString& outcomeField)
{
    // called on the worker thread: the view's state is set through its own thread
    QMetaObject::invokeMethod(this, [this, &table, outcomeField] {
        table_ = &table;
        outcomeField_ = outcomeField;
        flushTimer_->start();
    }, Qt::QueuedConnection);
    // The steps of every message are kept where the run's thread writes them (no event for the
    // window's thread per step): the timer posts them.
    connect(&engine, &IntakeEngine::messageStarted, this, [this](int row) {
        const QMutexLocker lock(&pendingMutex_);
        pendingCurrent_ = row;
    }, Qt::DirectConnection);
    connect(&engine, &IntakeEngine::rowText, this, [this](int row, const QString& text) {
        const QMutexLocker lock(&pendingMutex_);
        pendingRows_.append({row, text});
        // A row whose text arrives also becomes the current row, even without a messageStarted for
        // it.
        pendingCurrent_ = row;
    }, Qt::DirectConnection);
    connect(&engine, &IntakeEngine::progress, this, [this](int handled, int total) {
        const QMutexLocker lock(&pendingMutex_);
        pendingProgress_ = {handled, total};
    }, Qt::DirectConnection);
    // Auto connection: the engine lives on the worker thread, so this is queued and the label is
    // set on the window's thread.
    connect(&engine, &IntakeEngine::notice, this, [this](const QString& text) { LabelJurnal->setText(text); });
}

void IntakeRunView::flushRows()
{
    QList<QPair<int, QString>> rows;
    int current;
    QPair<int, int> progress;
    {
        // The lists are swapped and reset under the lock, and the table is written after it is
        // released. Current -1 and total -1 mean nothing new. For example, {3, 10} sets the range
        // to 0..10 and the value to 3, and the next tick, reading {0, -1}, leaves the bar alone.
        const QMutexLocker lock(&pendingMutex_);
        rows.swap(pendingRows_);
        current = std::exchange(pendingCurrent_, -1);
        progress = std::exchange(pendingProgress_, {0, -1});
    }
    if (progress.second >= 0) {
        ProgressBarPreluare->setRange(0, progress.second);
        ProgressBarPreluare->setValue(progress.first);
    }
    // With no table attached, the rows drained on this tick are not posted anywhere.
    if (table_) {
        for (const auto& [row, text] : std::as_const(rows)) {
            table_->setRecNo(row);
            table_->edit();
            table_->setValue(outcomeField_, text);
            table_->post();
        }
        // Set after all the posts, so the grid ends on the row being handled rather than the last
        // one written.
        if (current >= 0)
            table_->setRecNo(current);
    }
}

bool IntakeRunView::confirmClose()
{
    if (!action_->isRunning())
        return true;
    if (!QuestionBox::ask(kCloseDuringRunQuestion))
        return false;
    // Returns without waiting for the run; the engine sees the stop between two messages.
    action_->requestStop();
    ButtonOpreste->setEnabled(false);
    return true;
}

} // namespace zorel::intake
