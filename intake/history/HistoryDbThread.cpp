#include "HistoryDbThread.h"
#include "DbConnection.h"
#include "UserAction.h"

#include <atomic>
#include <optional>

namespace zorel::intake {

// Made on the thread at its first job and ended there: the connection belongs to that thread,
// and the user action keeps it open between jobs.
struct HistoryDbThread::Worker {
    DbConnectionSettings settings;
    std::optional<UserAction> action;
    std::optional<DbConnection> db;
    std::atomic_bool closing{false};

    DbConnection& connection()
    {
        if (!db) {
            action.emplace();
            db.emplace(QStringLiteral("conQelIstoric"));
            db->applySettings(settings);
        }
        return *db;
    }
    void end()
    {
        db.reset();
        action.reset();
    }
};

HistoryDbThread::HistoryDbThread(DbConnectionSettings settings, QObject* parent)
    : QObject(parent), context_(new QObject), worker_(std::make_shared<Worker>())
{
    worker_->settings = std::move(settings);
    context_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("conQelIstoric"));
    thread_.start();
}

HistoryDbThread::~HistoryDbThread()
{
    worker_->closing = true;
    QMetaObject::invokeMethod(context_, [worker = worker_] { worker->end(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete context_;
}

void HistoryDbThread::post(Job job, Done done)
{
    // the owner waits for the job under way before it goes, so it is there to post to
    QMetaObject::invokeMethod(
        context_,
        [this, worker = worker_, job = std::move(job), done = std::move(done)] {
            if (worker->closing)
                return;
            std::exception_ptr error;
            try {
                job(worker->connection());
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(this, [done, error] { done(error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace zorel::intake
