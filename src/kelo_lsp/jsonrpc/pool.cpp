#include "kelo_lsp/jsonrpc/pool.h"

#include <malloc.h>
#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kelo::lsp::jsonrpc {

struct WorkerPool::State {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{context.get_executor()};
    std::vector<pthread_t> threads;
    std::atomic<std::size_t> pending{0};
};

namespace {

void* run_context(void* state) {
    static_cast<asio::io_context*>(state)->run();
    return nullptr;
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::size_t stack_bytes) : state_(std::make_unique<State>()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    for (std::size_t i = 0; i < threads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, run_context, &state_->context) == 0) {
            state_->threads.push_back(thread);
        } else {
            std::fputs("kelo-lsp: could not start a worker thread\n", stderr);
        }
    }
    pthread_attr_destroy(&attributes);
    if (state_->threads.empty()) {
        std::fputs("Failed building the Runtime\n", stderr);
        std::exit(1);
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::post(std::function<void()> work) {
    state_->pending.fetch_add(1, std::memory_order_relaxed);
    asio::post(state_->context, [state = state_.get(), work = std::move(work)]() mutable {
        {
            // The job and what it holds die at the end of this block, before
            // the pool can count itself idle.
            const std::function<void()> job = std::move(work);
            // What a job throws would end the worker's run loop, and the
            // process with it: the job is dropped and the worker goes on.
            try {
                job();
            } catch (...) {
                std::fputs("kelo-lsp: a worker job failed with an exception\n", stderr);
            }
        }
        // The last job of a burst hands freed pages back to the system: each
        // worker's heap arena would otherwise keep the size of the largest
        // tree it ever held, whichever job happened to drop it.
        if (state->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) malloc_trim(0);
    });
}

void WorkerPool::drain() {
    state_->guard.reset();
    for (pthread_t thread : state_->threads) pthread_join(thread, nullptr);
    state_->threads.clear();
}

void WorkerPool::stop() {
    state_->guard.reset();
    state_->context.stop();
    for (pthread_t thread : state_->threads) pthread_join(thread, nullptr);
    state_->threads.clear();
}

}  // namespace kelo::lsp::jsonrpc
