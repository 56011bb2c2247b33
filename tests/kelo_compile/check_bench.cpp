// Throughput of the type checker and the linter over a generated document.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kelo_compile/check.h"
#include "kelo_lint/lint.h"
#include "kelo_parser/parser.h"

namespace {

// Repeats one function per count, each with its own Point alias and f name, so the text grows in
// step with the argument. Every body brings in a typed object, a duplicate key k, an empty catch
// and a recursive call.
std::string corpus(int functions) {
    std::string out;
    for (int i = 0; i < functions; ++i) {
        const std::string n = std::to_string(i);
        out += "type Point" + n + " = { x: number, y: number, tag: string };\n";
        out += "function f" + n + "(a: number, b: string, flags: boolean[]): number {\n";
        out += "  let p: Point" + n + " = { x: a, y: 2, tag: b };\n";
        out += "  let s: string = b + \"x\";\n";
        out += "  let xs: number[] = [1, 2, 3, a];\n";
        out += "  for (const v of xs) { let w: number = v * 2 + p.x; }\n";
        out += "  if (a > 1 && flags[0]) { return p.y; }\n";
        out += "  const o = { k: 1, m: \"s\", k: 2, nested: { q: [s, s] } };\n";
        out += "  try { g(a, o); } catch (e) {}\n";
        out += "  return f" + n + "(a - 1, s, flags);\n";
        out += "}\n";
    }
    return out;
}

// Aborts instead of timing a failed parse. The corpus uses braces, so indentation is ignored.
kelo::ast::Program parsed(int functions) {
    auto program = kelo::parser::parse_with_options(corpus(functions), kelo::LexerOptions{.ignore_indent = true});
    if (!program) std::abort();
    return std::move(*program);
}

// The line index and resolve index are built outside the timed loop, so only check_program is
// measured. Bytes processed are the corpus size times the iteration count.
void BM_CheckProgram(benchmark::State& state) {
    const auto program = parsed(static_cast<int>(state.range(0)));
    const std::string text = corpus(static_cast<int>(state.range(0)));
    const kelo::text::LineIndex lines(text);
    const auto index = kelo::resolve::build_index(program, lines);
    const auto bytes = text.size();
    for (auto _ : state) benchmark::DoNotOptimize(kelo::compile::check::check_program(program, index));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// Runs at 100 and at 1000 functions.
BENCHMARK(BM_CheckProgram)->Arg(100)->Arg(1000);

// The linter takes only the parsed program; the text is generated again just to count its bytes.
void BM_LintProgram(benchmark::State& state) {
    const auto program = parsed(static_cast<int>(state.range(0)));
    const auto bytes = corpus(static_cast<int>(state.range(0))).size();
    for (auto _ : state) benchmark::DoNotOptimize(kelo::lint::lint_program(program));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LintProgram)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
