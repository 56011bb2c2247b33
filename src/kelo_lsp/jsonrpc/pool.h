#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kelo::lsp::jsonrpc {

// Worker threads with an explicit stack size. Syntax trees may nest up to the
// parser's limit and every analysis walks them recursively, so the workers get
// far more stack than a default thread.
class WorkerPool {
public:
    WorkerPool(std::size_t threads, std::size_t stack_bytes);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> work);
    // Runs everything already posted, then stops the threads.
    void drain();
    // Abandons queued work; waits only for the jobs that are running.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Address space only: pages are committed as a walk touches them. Walks
// recurse along a left-associative chain (`a + a + ...`, `a.b().c()...`),
// which the parser accepts at any length; a 100,000-link chain takes under
// 50 MiB in an optimised build and several times that under sanitizers.
inline constexpr std::size_t WORKER_STACK_BYTES = std::size_t{512} << 20;

}  // namespace kelo::lsp::jsonrpc
