/*
 * Times each analysis that follows a parse against the parse itself, over generated documents from
 * 16 KiB to 4 MiB: the line index, the resolve index, all analyses together, and one definition
 * lookup on a prebuilt index. Each size is generated and parsed once and shared by every
 * benchmark, so only the named step is timed.
 */
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "corpus.h"
#include "kelo_compile/check.h"
#include "kelo_lint/lint.h"
#include "kelo_parser/parser.h"
#include "kelo_resolve/index.h"
#include "kelo_text/line_index.h"

namespace {

using namespace kelo;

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
        // On a parse error the cached Doc keeps a default-constructed program.
        if (parsed) it->second.program = std::move(*parsed);
    }
    return it->second;
}

void bytes(benchmark::State& state, const Doc& doc) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.text.size()));
}

// The yardstick: the analyses together should cost no more than this.
void BM_Parse(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(parser::parse(doc.text));
    bytes(state, doc);
}

void BM_LineIndex(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(text::LineIndex(doc.text));
    bytes(state, doc);
}

// Unresolved and unused names, definitions and references: one walk.
void BM_Index(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    const text::LineIndex lines(doc.text);
    for (auto _ : state) benchmark::DoNotOptimize(resolve::build_index(doc.program, lines));
    bytes(state, doc);
}

// Every analysis a change runs after the parse: line index, semantic index,
// linter and type checker.
void BM_AllAnalyses(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The line index is built inside the loop because each change rebuilds it, unlike
        // BM_Index, which builds it once outside.
        const text::LineIndex lines(doc.text);
        const resolve::Index index = resolve::build_index(doc.program, lines);
        // lint_program reads only the tree, while check_program also needs the index just built.
        benchmark::DoNotOptimize(lint::lint_program(doc.program));
        benchmark::DoNotOptimize(compile::check::check_program(doc.program, index));
    }
    bytes(state, doc);
}

// One go-to-definition in the middle of the document, once the index exists.
void BM_DefinitionLookup(benchmark::State& state) {
    const Doc& doc = doc_of(static_cast<std::size_t>(state.range(0)));
    const text::LineIndex lines(doc.text);
    const resolve::Index index = resolve::build_index(doc.program, lines);
    std::uint32_t line_count = 0;
    for (char c : doc.text) line_count += c == '\n';
    for (auto _ : state) benchmark::DoNotOptimize(index.definition_span(line_count / 2, 4));
}

// Shared size list: 16 KiB up to 4 MiB, reported in milliseconds.
#define SIZES ArgName("KiB")->Arg(16)->Arg(128)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Parse)->SIZES;
BENCHMARK(BM_LineIndex)->SIZES;
BENCHMARK(BM_Index)->SIZES;
BENCHMARK(BM_AllAnalyses)->SIZES;
BENCHMARK(BM_DefinitionLookup)->ArgName("KiB")->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
