/*
 * Fans a batch of indexed jobs out to a WorkerPool and can show a progress line while they run.
 * Each posted task runs its job and then raises the shared Completion counter under its mutex.
 * When progress is on, the calling thread samples that counter to redraw the line, and then calls
 * the pool's drain.
 */
#include "kelo_cli/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "kelo_lsp/jsonrpc/pool.h"

namespace kelo::cli {

namespace {

constexpr std::size_t PROGRESS_THRESHOLD = 100;

struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
};

void show_progress(std::string_view verb, std::size_t done, std::size_t count) {
    const std::string line = "\r" + std::string(verb) + " " + std::to_string(done) + "/" + std::to_string(count) + " files";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job, std::string_view verb) {
    if (count == 0) return;
    // hardware_concurrency may return 0, so the clamp gives at least one thread and never more
    // threads than jobs: 8 cores and 3 jobs make 3 threads.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, count);
    lsp::jsonrpc::WorkerPool pool(threads, lsp::jsonrpc::WORKER_STACK_BYTES);
    const bool progress = count > PROGRESS_THRESHOLD && ::isatty(STDERR_FILENO) == 1;
    Completion completion;
    for (std::size_t i = 0; i < count; ++i) {
        // job and completion are captured by reference, so both must outlive every posted task.
        pool.post([&job, &completion, i] {
            job(i);
            std::lock_guard lock(completion.mutex);
            ++completion.done;
            // Only the calling thread waits on this condition, so waking one waiter is enough.
            completion.changed.notify_one();
        });
    }
    if (progress) {
        std::unique_lock lock(completion.mutex);
        while (completion.done < count) {
            const std::size_t done = completion.done;
            // The lock is released during the write, so workers that finish meanwhile are not held
            // up by terminal output.
            lock.unlock();
            show_progress(verb, done, count);
            lock.lock();
            // With a predicate, wait_for returns only when all jobs are done or after 100 ms, so
            // the line is redrawn about ten times a second.
            completion.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return completion.done == count; });
        }
        lock.unlock();
        // A carriage return followed by the erase-to-end-of-line escape clears the progress text.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    pool.drain();
}

}  // namespace kelo::cli
