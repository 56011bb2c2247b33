#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelo_lexer/lexer.h"
#include "kelo_text/line_index.h"

namespace {

using namespace kelo;

// A whole program on one line, the shape minified or generated files have:
// every conversion lands on the same line, so any per-line scan would make the
// total quadratic. Every `mixed_every`-th statement is a string of non-ASCII
// text (a two-byte and a four-byte character), 0 for none.
struct OneLine {
    std::string text;
    std::vector<Span> spans;
};

const OneLine& one_line(std::size_t statements, std::size_t mixed_every) {
    static std::map<std::pair<std::size_t, std::size_t>, OneLine> cache;
    auto [it, inserted] = cache.try_emplace({statements, mixed_every});
    if (inserted) {
        std::string& text = it->second.text;
        for (std::size_t i = 0; i < statements; ++i) {
            text += mixed_every != 0 && i % mixed_every == 0 ? "\"\xC3\xA9\xF0\x9F\x98\x80\";" : "x;";
        }
        auto tokens = tokenize(text, LexerOptions{});
        if (tokens) {
            for (const Token& token : *tokens) it->second.spans.push_back(token.span);
        }
    }
    return it->second;
}

void BM_BuildIndex(benchmark::State& state) {
    const OneLine& line = one_line(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(text::LineIndex(line.text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.text.size()));
}

// Every token span to an LSP range, as diagnostics and semantic features do.
void BM_SpansToLspRanges(benchmark::State& state) {
    const OneLine& line = one_line(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    if (line.spans.empty()) {
        state.SkipWithError("the text does not lex");
        return;
    }
    const text::LineIndex index(line.text);
    for (auto _ : state) {
        for (const Span& span : line.spans) {
            benchmark::DoNotOptimize(
                index.corners_to_lsp_range(span.start.line, span.start.col, span.end.line, span.end.col));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * line.spans.size()));
    state.counters["spans"] = static_cast<double>(line.spans.size());
}

// The way back, as a request's cursor position is read: every token start as
// an LSP position to a byte offset.
void BM_LspToOffsets(benchmark::State& state) {
    const OneLine& line = one_line(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const text::LineIndex index(line.text);
    std::vector<text::LspPosition> positions;
    for (const Span& span : line.spans) {
        if (const auto range = index.corners_to_lsp_range(span.start.line, span.start.col, span.end.line, span.end.col)) {
            positions.push_back(range->start);
        }
    }
    for (auto _ : state) {
        for (const text::LspPosition& position : positions) {
            benchmark::DoNotOptimize(index.lsp_to_offset(position.line, position.character));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * positions.size()));
}

#define SHAPES                                                                                                   \
    ArgNames({"statements", "mixed_every"})                                                                     \
        ->Args({120'000, 0})                                                                                     \
        ->Args({120'000, 8})                                                                                     \
        ->Args({2'500'000, 8})                                                                                   \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BuildIndex)->SHAPES;
BENCHMARK(BM_SpansToLspRanges)->SHAPES;
BENCHMARK(BM_LspToOffsets)->SHAPES;

}  // namespace

BENCHMARK_MAIN();
