/*
 * Times lexing and parsing the generated corpus at 1 and 10 MiB, with indentation tokens ignored
 * or honored, reporting throughput, statement count and peak extra heap per source byte.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "alloc_counter.h"
#include "bench_common.h"
#include "kelo_parser/parser.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

// Lexing and parsing together, as every analysis of a document starts.
void BM_Parse(benchmark::State& state) {
    const std::string& src = corpus_of(static_cast<std::size_t>(state.range(0)));
    const LexerOptions options{.ignore_indent = state.range(1) != 0};
    {
        // An untimed parse first, so a corpus that fails stops the run with the parser's message
        // and its statement count is recorded once.
        auto check = parser::parse_with_options(src, options);
        if (!check) {
            state.SkipWithError(("corpus does not parse: " + check.error()).c_str());
            return;
        }
        state.counters["statements"] = static_cast<double>(check->statements.size());
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        reset_peak();
        const std::size_t base = heap_current();
        auto program = parser::parse_with_options(src, options);
        benchmark::DoNotOptimize(program);
        // Keeps the worst iteration's peak above the heap already in use when it started, as
        // counted by alloc_counter.
        peak = std::max(peak, heap_peak() - base);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
    state.counters["peak_heap_per_src_byte"] = static_cast<double>(peak) / static_cast<double>(src.size());
}

BENCHMARK(BM_Parse)->ArgNames({"MB", "ignore_indent"})->Args({1, 1})->Args({1, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
