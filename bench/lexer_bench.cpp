/*
 * Times the lexer on the generated corpus in two ways: collecting all tokens into one vector while
 * tracking the peak extra heap per source byte, and pulling tokens one at a time and discarding
 * them. Both report bytes processed, so runs of different sizes compare by throughput.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "alloc_counter.h"
#include "bench_common.h"
#include "kelo_lexer/lexer.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

// Whole pipeline step as the parser uses it: every token into one vector.
void BM_Tokenize(benchmark::State& state) {
    const std::string& src = corpus_of(static_cast<std::size_t>(state.range(0)));
    const LexerOptions options{.ignore_indent = state.range(1) != 0};
    auto check = tokenize(src, options);
    if (!check) {
        state.SkipWithError(("corpus does not lex: " + check.error()).c_str());
        return;
    }
    const auto token_count = check->size();
    // Drops the checking run's tokens, keeping only their count, so that vector is not held
    // through the timed loop.
    check = {};
    std::size_t peak = 0;
    for (auto _ : state) {
        reset_peak();
        const std::size_t base = heap_current();
        auto tokens = tokenize(src, options);
        benchmark::DoNotOptimize(tokens);
        // Peak minus base is the most extra heap this one call needed, so a 30 MB peak over a 2 MB
        // base counts as 28 MB; the largest across iterations is kept.
        peak = std::max(peak, heap_peak() - base);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
    state.counters["tokens"] = static_cast<double>(token_count);
    state.counters["peak_heap_per_src_byte"] = static_cast<double>(peak) / static_cast<double>(src.size());
}

// The lexer alone: tokens are pulled and dropped.
void BM_PullTokens(benchmark::State& state) {
    const std::string& src = corpus_of(static_cast<std::size_t>(state.range(0)));
    const LexerOptions options{.ignore_indent = state.range(1) != 0};
    for (auto _ : state) {
        Lexer lexer(src, options);
        std::size_t count = 0;
        for (;;) {
            auto next = lexer.next_token();
            // next_token gives an error, an empty value at end of input, or a token; an error ends
            // the benchmark in the middle of the loop.
            if (!next) {
                state.SkipWithError(("corpus does not lex: " + next.error()).c_str());
                return;
            }
            if (!*next) break;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

BENCHMARK(BM_Tokenize)->ArgNames({"MB", "ignore_indent"})->Args({1, 0})->Args({1, 1})->Args({10, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullTokens)->ArgNames({"MB", "ignore_indent"})->Args({1, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
