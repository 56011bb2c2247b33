#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "alloc_counter.h"
#include "bench_common.h"
#include "kelo_fmt/fmt.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

// The whole formatting request: parse, print with comments, and the safety
// net (re-parse, tree comparison, comment comparison).
void BM_Format(benchmark::State& state) {
    const std::string& src = corpus_of(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const LexerOptions options{.ignore_indent = true};
    {
        auto check = fmt::format_source_with_options(src, options);
        if (!check) {
            state.SkipWithError(("corpus does not format: " + check.error()).c_str());
            return;
        }
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        reset_peak();
        const std::size_t base = heap_current();
        auto out = fmt::format_source_with_options(src, options);
        benchmark::DoNotOptimize(out);
        peak = std::max(peak, heap_peak() - base);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
    state.counters["peak_heap_per_src_byte"] = static_cast<double>(peak) / static_cast<double>(src.size());
}

BENCHMARK(BM_Format)->ArgNames({"MB", "comments"})->Args({1, 1})->Args({1, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
