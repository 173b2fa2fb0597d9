/*
 * Sends provider requests on one thread per transport. Every thread takes jobs from one shared
 * FIFO queue and sends them over its own transport only, so a transport never carries two requests
 * at once. fetch and acknowledge wrap the call in a packaged_task and hand back its future, which
 * receives either the result or the exception the transport threw. Destruction drops queued jobs
 * and joins the threads.
 */
#include "RequestPool.h"
#include "TransferAbort.h"

namespace zorel::intake {

RequestPool::RequestPool(std::vector<std::unique_ptr<IntakeTransport>> transports) : transports_(std::move(transports))
{
    threads_.reserve(transports_.size());
    // Each thread holds a raw pointer to its transport; the destructor joins every thread before
    // transports_ is destroyed.
    for (const auto& t : transports_)
        threads_.emplace_back([this, transport = t.get()] { work(*transport); });
}

RequestPool::~RequestPool()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Cleared jobs destroy their packaged_tasks unrun, so whoever waits on those futures gets
        // a broken_promise error instead of blocking forever.
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::future<FetchedDocument> RequestPool::fetch(const IntakeMessage& message, const std::atomic_bool& abandon)
{
    // Held by shared_ptr because a packaged_task is move-only, while Job must be copyable to be
    // stored in a std::function.
    auto task = std::make_shared<std::packaged_task<FetchedDocument(IntakeTransport&)>>(
        [message, &abandon](IntakeTransport& transport) {
            AbortableTransfers abortable(abandon);
            return transport.fetch(message);
        });
    std::future<FetchedDocument> result = task->get_future();
    submit([task](IntakeTransport& transport) { (*task)(transport); });
    return result;
}

std::future<AckResult> RequestPool::acknowledge(const IntakeMessage& message, FetchedDocument document,
                                                QString rowText)
{
    auto task = std::make_shared<std::packaged_task<AckResult(IntakeTransport&)>>(
        [message, document = std::move(document), rowText = std::move(rowText)](IntakeTransport& transport) {
            return transport.acknowledge(message, document, rowText);
        });
    std::future<AckResult> result = task->get_future();
    submit([task](IntakeTransport& transport) { (*task)(transport); });
    return result;
}

void RequestPool::submit(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void RequestPool::work(IntakeTransport& transport)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The predicate guards against spurious wakeups. closing_ is checked before the queue,
            // so a thread returns even if jobs remain.
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (closing_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs outside the lock so the other threads can take jobs meanwhile; the packaged_task
        // stores any exception in its future, so nothing escapes the thread.
        job(transport);
    }
}

} // namespace zorel::intake
