#pragma once

#include "IntakeProvider.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorel::intake {

// Provider requests made beside the run's own thread: one thread per transport, so that each
// transport's client objects (and their connections) stay on one thread, each thread taking
// the next request in the order they were given. A request's outcome, or what it raised,
// comes back through its future.
class RequestPool {
public:
    explicit RequestPool(std::vector<std::unique_ptr<IntakeTransport>> transports);
    // Waits for the requests under way; requests not yet started are dropped. The transports
    // go after their threads.
    ~RequestPool();
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    // The fetch is abandoned in flight once abandon turns true.
    std::future<FetchedDocument> fetch(const IntakeMessage& message, const std::atomic_bool& abandon);
    std::future<AckResult> acknowledge(const IntakeMessage& message, FetchedDocument document, QString rowText);

private:
    using Job = std::function<void(IntakeTransport&)>;
    void submit(Job job);
    void work(IntakeTransport& transport);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::vector<std::unique_ptr<IntakeTransport>> transports_;
    std::vector<std::thread> threads_;
};

} // namespace zorel::intake
