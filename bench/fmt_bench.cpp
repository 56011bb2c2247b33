#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

#include "alloc_counter.h"
#include "bench_common.h"
#include "kelo_fmt/fmt.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

// The corpus as indentation-style code: the brace corpus read and formatted
// with indentation tokens, built once outside any timed region.
const std::string& indented_corpus_of(std::size_t megabytes, bool with_comments) {
    static std::map<std::pair<std::size_t, bool>, std::string> cache;
    auto [it, inserted] = cache.try_emplace({megabytes, with_comments});
    if (inserted) {
        auto twin = fmt::format_source_with_options(corpus_of(megabytes, with_comments), LexerOptions{false});
        it->second = twin ? std::move(*twin) : std::string();
    }
    return it->second;
}

// The whole formatting request: parse, print with comments, and the safety
// net (re-parse, tree comparison, comment comparison). The third argument
// picks the mode: braces with indentation tokens off, or indented text with
// them on (the default).
void BM_Format(benchmark::State& state) {
    const bool indent = state.range(2) != 0;
    const std::size_t mb = static_cast<std::size_t>(state.range(0));
    const std::string& src = indent ? indented_corpus_of(mb, state.range(1) != 0) : corpus_of(mb, state.range(1) != 0);
    const LexerOptions options{.ignore_indent = !indent};
    {
        auto check = fmt::format_source_with_options(src, options);
        if (src.empty() || !check) {
            state.SkipWithError(("corpus does not format: " + (check ? std::string("empty") : check.error())).c_str());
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

BENCHMARK(BM_Format)
    ->ArgNames({"MB", "comments", "indent"})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Args({10, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 0, 1})
    ->Args({10, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
