// Go to definition from a Kelo member call into a generated Rust crate of 100
// source files: warm (the crate root already cached, so only the source
// search runs) and cold (a fresh cache, so `cargo metadata` runs too).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "kelo_lsp/definition.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/import_goto.h"

namespace {

namespace fs = std::filesystem;
using namespace kelo;

constexpr int FILES = 100;
constexpr int FNS_PER_FILE = 12;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A Rust module of about 100 lines: documented public functions with small
// bodies, a struct with an impl, and a private helper.
std::string rust_module(int index) {
    std::string out = "//! Generated module " + std::to_string(index) + ".\n\nuse std::collections::HashMap;\n\n";
    out += "pub struct State" + std::to_string(index) + " {\n    values: HashMap<String, f64>,\n}\n\n";
    out += "impl State" + std::to_string(index) + " {\n    pub fn get(&self, key: &str) -> Option<f64> {\n"
           "        self.values.get(key).copied()\n    }\n}\n\n";
    for (int f = 0; f < FNS_PER_FILE; ++f) {
        const std::string name = "op_" + std::to_string(index) + "_" + std::to_string(f);
        out += "/// Operation " + name + ".\npub fn " + name + "(xs: &[f64], k: f64) -> f64 {\n"
               "    xs.iter().map(|x| x * k + " + std::to_string(f) + ".0).sum()\n}\n\n";
    }
    out += "fn helper(x: f64) -> f64 {\n    x.abs()\n}\n";
    return out;
}

// The project and its crate, made once for the whole run.
struct Fixture {
    fs::path dir;
    fs::path main;
    std::shared_ptr<const lsp::DocumentAnalysis> doc;
    lsp::Position hit;   // on `drawLine`, implemented in the last file searched
    lsp::Position miss;  // on a member no candidate or pragma names

    Fixture() {
        std::random_device random;
        dir = fs::temp_directory_path() / ("kelo-native-bench-" + std::to_string(random()));
        fs::create_directories(dir);
        dir = fs::canonical(dir);
        write(dir / "package.json", R"({"kelo": {"rustDependencies": {"shapes": {"path": "./rust/shapes"}}}})");
        const fs::path crate = dir / "rust/shapes";
        write(crate / "Cargo.toml", "[package]\nname = \"shapes\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
        std::string lib = "//! Generated crate.\n\n";
        for (int i = 0; i < FILES - 1; ++i) {
            lib += "pub mod m" + std::to_string(i) + ";\n";
            write(crate / "src" / ("m" + std::to_string(i) + ".rs"), rust_module(i));
        }
        write(crate / "src/lib.rs", lib);
        // The search walks in listing order and stops at the first match: the
        // function goes into the file listed last, so a hit reads them all.
        fs::path last;
        for (const auto& entry : fs::directory_iterator(crate / "src")) last = entry.path();
        std::ofstream(last, std::ios::app) << "\npub fn draw_line(x: f64, y: f64) -> f64 {\n    x + y\n}\n";
        write(crate / "lsp-pragmas.d.kelo", "// @kelo-source shapes.fill src/lib.rs 1 | generated\n");
        const std::string text =
            "import { shapes } from \"cargo:shapes\"\n"
            "shapes.drawLine(1, 2)\n"
            "shapes.nothingHere(3)\n";
        main = dir / "src/main.kelo";
        write(main, text);
        doc = lsp::analyze_document(lsp::path_to_file_uri(main).value(), text);
        hit = {1, 9};
        miss = {2, 9};
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

lsp::WorkspaceContext workspace(std::shared_ptr<lsp::CrateRootCache> cache) {
    return lsp::WorkspaceContext{{fixture().dir}, std::nullopt, std::move(cache)};
}

void run(benchmark::State& state, lsp::Position position, bool warm) {
    Fixture& f = fixture();
    auto cache = std::make_shared<lsp::CrateRootCache>();
    if (warm) {
        // Fill the cache outside the timed loop.
        if (lsp::definition_response(*f.doc, f.hit, workspace(cache)).is_null()) {
            state.SkipWithError("no definition found: is cargo on PATH?");
            return;
        }
    }
    for (auto _ : state) {
        if (!warm) cache = std::make_shared<lsp::CrateRootCache>();
        benchmark::DoNotOptimize(lsp::definition_response(*f.doc, position, workspace(cache)));
    }
}

void BM_DefinitionWarmHit(benchmark::State& state) { run(state, fixture().hit, true); }
void BM_DefinitionWarmMiss(benchmark::State& state) { run(state, fixture().miss, true); }
void BM_DefinitionColdHit(benchmark::State& state) { run(state, fixture().hit, false); }

BENCHMARK(BM_DefinitionWarmHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefinitionWarmMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefinitionColdHit)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
