#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "corpus.h"
#include "kelo_parser/parser.h"
#include "kelo_resolve/definitions.h"
#include "kelo_resolve/unresolved.h"
#include "kelo_resolve/unused.h"

namespace {

using namespace kelo;

// Sizes in KiB: the unused check runs a reference search per binding, each a
// definition lookup per same-named use, so it grows much faster than the text.
struct Doc {
    std::string text;
    ast::Program program;
};

const Doc& doc_of(std::size_t kib) {
    static std::map<std::size_t, Doc> cache;
    auto [it, inserted] = cache.try_emplace(kib);
    if (inserted) {
        it->second.text = generate_corpus(kib * 1024, true);
        auto parsed = parser::parse(it->second.text);
        if (parsed) it->second.program = std::move(*parsed);
    }
    return it->second;
}

void BM_Unresolved(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(resolve::collect_unresolved_identifiers(doc.program));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.text.size()));
}

void BM_Unused(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(resolve::collect_unused_bindings(doc.program, doc.text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.text.size()));
}

// One go-to-definition in the middle of the document.
void BM_Definition(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    std::uint32_t lines = 0;
    for (char c : doc.text) lines += c == '\n';
    for (auto _ : state) benchmark::DoNotOptimize(resolve::definition_span(doc.program, doc.text, lines / 2, 4));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.text.size()));
}

BENCHMARK(BM_Unresolved)->ArgName("KiB")->Arg(16)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Definition)->ArgName("KiB")->Arg(16)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unused)->ArgName("KiB")->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
