#include "kelo_lsp/import_goto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../kelo_resolve/marked_source.h"
#include "kelo_lsp/definition.h"
#include "kelo_lsp/hover.h"

namespace kelo::lsp {
namespace {

namespace fs = std::filesystem;
using resolve::testing::parse_marks;

TEST(LspPragmas, AnchorsWithAndWithoutNotes) {
    const auto entries = parse_lsp_pragmas(
        "// Anchors for members no public fn implements; see @kelo-source in the docs.\n"
        "// @kelo-source canvas.clear src/draw.rs 10 | Clears the whole surface.  \n"
        "// @kelo-source canvas.fill src/draw.rs 3\n"
        "  //@kelo-source canvas.blank src/draw.rs 4 |   \n"
        "// @kelo-source canvas.pipe src/draw.rs 5 | a | b\n"
        "// @kelo-source canvas.crlf src/draw.rs 6 | windows\r\n"
        "// @kelo-source canvas.fill src/fill.rs 30\n"
        "// @kelo-source canvas.words src/draw.rs 7 note without a bar\n");
    // `std::less<>` makes the map's comparator transparent, so the map's type must match what
    // `parse_lsp_pragmas` returns for `EXPECT_EQ` to compile.
    const std::map<std::string, PragmaEntry, std::less<>> expected = {
        {"canvas.clear", {"src/draw.rs", 9, "Clears the whole surface."}},
        {"canvas.fill", {"src/fill.rs", 29, std::nullopt}},  // the later line wins
        {"canvas.blank", {"src/draw.rs", 3, std::nullopt}},  // an empty note is none
        {"canvas.pipe", {"src/draw.rs", 4, "a | b"}},
        {"canvas.crlf", {"src/draw.rs", 5, "windows"}},
    };
    EXPECT_EQ(entries, expected);
}

// The key is the binding, if any, followed by the members joined with dots. With no members there
// is no key, even when a binding is given.
TEST(PragmaKey, BindingThenMembers) {
    using Members = std::vector<std::string>;
    EXPECT_EQ(pragma_key_for_native_member("canvas", Members{"draw", "line"}), "canvas.draw.line");
    EXPECT_EQ(pragma_key_for_native_member(std::nullopt, Members{"draw", "line"}), "draw.line");
    EXPECT_EQ(pragma_key_for_native_member(std::nullopt, Members{"line"}), "line");
    EXPECT_EQ(pragma_key_for_native_member("canvas", Members{}), std::nullopt);
}

// Entries are keyed by the (project, crate) pair: three inserts touch only two keys, so the third
// replaces the first and the size is 2.
TEST(CrateRootCache, KeyedByProjectAndCrate) {
    CrateRootCache cache;
    cache.insert("/p", "a", "/crates/a1");
    cache.insert("/q", "a", "/crates/a2");
    cache.insert("/p", "a", "/crates/a3");  // replaces
    EXPECT_EQ(cache.find("/p", "a"), fs::path("/crates/a3"));
    EXPECT_EQ(cache.find("/q", "a"), fs::path("/crates/a2"));
    EXPECT_EQ(cache.find("/p", "b"), std::nullopt);
    EXPECT_EQ(cache.size(), 2u);
}

// Builds the single-line LSP `Location` JSON that `to_json` is expected to produce, so
// expectations can be written as plain numbers.
Json location_json(const std::string& uri, std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    return Json{{"uri", uri},
                {"range", {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}}}};
}

// Maps "no location" to JSON null, so cases that expect nothing compare against `nullptr` in the
// same way.
Json json_of(const std::optional<Location>& location) { return location ? to_json(*location) : Json(nullptr); }

// A scratch project with Rust crates, and a fake `cargo` in $CARGO that
// counts its runs and prints what the test wants it to.
class NativeProject : public ::testing::Test {
protected:
    // A random suffix keeps concurrent test runs from sharing a directory. The canonical path is
    // stored, so expected paths built from `root_` are in the same resolved form as the paths the
    // code under test reports.
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("kelo-native-test-" + std::to_string(random()));
        fs::create_directories(root_);
        root_ = fs::canonical(root_);
        // The previous `$CARGO` is saved for `TearDown` to restore. The default fake Cargo exits
        // 1, so any Cargo run fails unless a test installs another body.
        if (const char* old = std::getenv("CARGO")) old_cargo_ = old;
        ::setenv("CARGO", (root_ / "fake-cargo").c_str(), 1);
        fake_cargo("exit 1");
    }
    void TearDown() override {
        if (old_cargo_) {
            ::setenv("CARGO", old_cargo_->c_str(), 1);
        } else {
            ::unsetenv("CARGO");
        }
        // The `error_code` overload keeps a failed cleanup from throwing out of `TearDown`.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // Binary mode writes the bytes exactly as given, with no newline translation, so line and
        // column expectations hold.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The fake cargo logs its arguments to cargo-runs, then runs `body`.
    void fake_cargo(const std::string& body) {
        // The script appends its arguments to `cargo-runs` as one line per invocation before
        // running `body`. That log is what `cargo_runs` counts.
        const fs::path script = write("fake-cargo", "#!/bin/sh\necho \"$*\" >> '" + (root_ / "cargo-runs").string() +
                                                        "'\n" + body + "\n");
        // `owner_all` includes the execute bit, which the script needs to be run as `$CARGO`.
        fs::permissions(script, fs::perms::owner_all);
    }

    // One line per run. If the log file was never created, the stream reads nothing and the count
    // is 0.
    int cargo_runs() const {
        std::ifstream in(root_ / "cargo-runs");
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }

    static std::string uri(const fs::path& path) { return path_to_file_uri(path).value(); }

    fs::path root_;
    std::optional<std::string> old_cargo_;
};

const char* CANVAS_LIB =
    "pub fn read_file() {}\n"
    "pub fn readText() {}\n"
    "pub fn draw_line() {}\n"
    "/* \U0001F600 */ pub fn canvas_fill_rect(s: &str) { let _ = \"\u00e9\"; }\n"
    "pub(crate) fn hidden() {}\n"
    "mod inner { pub fn nested() {} }\n";

// In order, the cases show that `readFile` is tried as `read_file` first, then as written. With a
// binding, the last member is tried as a file path (`shapes/circle.rs`), then the members are
// joined, then the binding is prefixed to the joined members.
TEST_F(NativeProject, RustFunctionCandidatesInOrder) {
    const fs::path crate = root_ / "canvas";
    const std::string lib = uri(write("canvas/src/lib.rs", CANVAS_LIB));
    const std::string circle = uri(write("canvas/src/shapes/circle.rs", "pub fn circle() {}\n"));

    struct Case {
        const char* name;
        std::vector<std::string> members;
        std::optional<std::string> binding;
        Json expected;
    };
    // Ranges run from the name to the end of its line, in UTF-16 units.
    const std::vector<Case> cases = {
        {"an export in snake_case", {"readFile"}, std::nullopt, location_json(lib, 0, 7, 21)},
        {"else the export as written", {"readText"}, std::nullopt, location_json(lib, 1, 7, 20)},
        {"the last member first", {"shapes", "circle"}, "canvas", location_json(circle, 0, 7, 18)},
        {"then the members joined", {"draw", "line"}, "canvas", location_json(lib, 2, 7, 21)},
        {"then the binding and the members", {"fill", "rect"}, "canvas", location_json(lib, 3, 16, 58)},
        {"a single member with the binding", {"fillRect"}, "canvas", location_json(lib, 3, 16, 58)},
        {"no binding, no prefix", {"fillRect"}, std::nullopt, nullptr},
        {"restricted visibility", {"hidden"}, std::nullopt, nullptr},
        {"inside a module", {"nested"}, std::nullopt, nullptr},
        {"no members", {}, "canvas", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_of(try_rust_member_on_crate(crate, c.members, c.binding)), c.expected);
    }
    // `rust_def_for_crate_root` converts camelCase to snake_case, while `rust_fn_location_exact`
    // only matches the name as given, so `drawLine` finds nothing there.
    EXPECT_EQ(json_of(rust_def_for_crate_root(crate, "drawLine")), location_json(lib, 2, 7, 21));
    EXPECT_EQ(json_of(rust_fn_location_exact(crate, "drawLine")), Json(nullptr)) << "exact means exact";
    EXPECT_EQ(json_of(rust_fn_location_exact(crate, "")), Json(nullptr));
    EXPECT_EQ(json_of(rust_def_for_crate_root(root_ / "nowhere", "readFile")), Json(nullptr));
    // A place the file does not have keeps its numbers.
    EXPECT_EQ(json_of(location_from_rust_path(crate / "src/lib.rs", 40, 3)), location_json(lib, 40, 3, 4));
    EXPECT_EQ(json_of(location_from_rust_path(crate / "src/missing.rs", 0, 0)), Json(nullptr));
}

// Each case resolves one dependency entry whose path is relative to the project directory. A
// directory with `src` resolves without Cargo. One with only `Cargo.toml` asks the failing fake
// Cargo and falls back to `src` when it exists. Malformed entries give fixed messages.
TEST_F(NativeProject, CrateRootsOfDependencyEntries) {
    write("path-only/src/lib.rs", "");
    write("neither/README", "");
    write("manifest/Cargo.toml", "[package]\nname = \"manifest\"\n");
    write("manifest-src/Cargo.toml", "[package]\nname = \"manifest-src\"\n");
    write("manifest-src/src/lib.rs", "");
    const fs::path project = root_ / "project";
    fs::create_directories(project);

    struct Case {
        const char* name;
        Json entry;
        std::expected<fs::path, std::string> expected;
    };
    // A `src` directory alone is enough to count as a crate, and no Cargo run is needed for it.
    const std::vector<Case> cases = {
        {"a relative path with src", {{"path", "../path-only"}}, root_ / "path-only"},
        {"an absolute path", {{"path", (root_ / "path-only").string()}}, root_ / "path-only"},
        {"neither Cargo.toml nor src", {{"path", "../neither"}},
         std::unexpected("path dependency for dep does not look like a Rust crate: " + (root_ / "neither").string())},
        {"Cargo fails and there is no src", {{"path", "../manifest"}},
         std::unexpected(std::string("cargo-failure"))},
        {"Cargo fails but src is there", {{"path", "../manifest-src"}}, root_ / "manifest-src"},
        {"an object without a path", {{"version", "1"}},
         std::unexpected(std::string(
             "cargo:\u2026 rustDependencies entry must be a version string or an object with \"path\""))},
        {"a path that is no string", {{"path", 3}},
         std::unexpected(std::string(
             "cargo:\u2026 rustDependencies entry must be a version string or an object with \"path\""))},
        {"neither string nor object", 7,
         std::unexpected(std::string("kelo.rustDependencies.dep must be a string (semver) or object with path"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrateRootCache cache;
        auto found = cargo_crate_root_cached(project, "dep", c.entry, cache);
        // The sentinel marks the case whose error quotes the fake Cargo's path, which changes per
        // run, so only a substring is checked.
        if (!c.expected && c.expected.error() == "cargo-failure") {
            ASSERT_FALSE(found);
            EXPECT_NE(found.error().find("fake-cargo"), std::string::npos) << found.error();
        } else {
            EXPECT_EQ(found, c.expected);
        }
        // Only successes enter the cache, so a failed lookup is retried next time.
        EXPECT_EQ(cache.size(), found ? 1u : 0u) << "failures are not remembered";
    }
}

// The fake Cargo prints metadata JSON whose `manifest_path` points inside the crate. The expected
// root is that manifest's directory.
TEST_F(NativeProject, ARememberedCrateRootRunsCargoOnce) {
    const fs::path crate = root_ / "reg/itoa-1.0.1";
    write("reg/itoa-1.0.1/src/lib.rs", "pub fn fmt() {}\n");
    fake_cargo("printf '%s' '{\"packages\":[{\"name\":\"itoa\",\"version\":\"1.0.1\",\"manifest_path\":\"" +
               (crate / "Cargo.toml").string() + "\",\"targets\":[{\"kind\":[\"lib\"]}]}]}'");
    CrateRootCache cache;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cargo_crate_root_cached(root_, "itoa", "1", cache), crate);
    EXPECT_EQ(cargo_runs(), 1);
    // The cache key includes the project, so the same crate requested from another project runs
    // Cargo again.
    EXPECT_EQ(cargo_crate_root_cached(root_ / "other", "itoa", "1", cache), crate);
    EXPECT_EQ(cargo_runs(), 2) << "each project resolves its own dependencies";
}

// `parse_marks` strips the `^` cursor mark and returns its position, which is then used to query
// the analysed document.
Json definition_at(const fs::path& file, const std::string& marked_source, const WorkspaceContext& workspace) {
    const auto marked = parse_marks(marked_source);
    EXPECT_TRUE(marked.cursor) << marked_source;
    const auto doc = analyze_document(path_to_file_uri(file).value(), marked.text);
    return definition_response(*doc, Position{marked.cursor->line, marked.cursor->character}, workspace);
}

std::string hover_text_at(const fs::path& file, const std::string& marked_source, const WorkspaceContext& workspace) {
    const auto marked = parse_marks(marked_source);
    EXPECT_TRUE(marked.cursor) << marked_source;
    const auto doc = analyze_document(path_to_file_uri(file).value(), marked.text);
    const Json answer = hover_response(*doc, Position{marked.cursor->line, marked.cursor->character}, workspace);
    // A null hover becomes the string "null", so a missing answer shows up plainly in a string
    // comparison.
    return answer.is_null() ? "null" : answer["contents"]["value"].get<std::string>();
}

TEST_F(NativeProject, DefinitionThroughImportsAndMembers) {
    const fs::path project = root_ / "app";
    write("app/package.json",
          R"({"kelo": {"rustDependencies": {"canvas-lib": {"path": "./rust/canvas"}, "listed-only": "1"}}})");
    const std::string lib = uri(write("app/rust/canvas/src/lib.rs", CANVAS_LIB));
    const std::string draw = uri(write("app/rust/canvas/src/draw.rs", "// 1\n// 2\n// 3\n"));
    write("app/rust/canvas/lsp-pragmas.d.kelo", "// @kelo-source canvas.shapes.circle src/draw.rs 3 | Drawn in draw.rs\n"
                                                "// @kelo-source canvas.gone src/gone.rs 3\n");
    write("app/node_modules/kelo-paint/package.json", R"({"name": "kelo-paint", "kelo": {"module": true}})");
    const std::string paint = uri(write("app/node_modules/kelo-paint/src/lib.rs", "pub fn brush_size() {}\n"));
    write("app/node_modules/greeter/package.json", R"({"name": "greeter", "main": "./lib/main.kelo"})");
    const std::string greeter = uri(write("app/node_modules/greeter/lib/main.kelo", "\nexport function hello() {}\n"));
    const std::string util = uri(write("app/src/util.kelo", "export function run() {}\n"));
    const fs::path main = project / "src/main.kelo";
    // The workspace shares one cache across all cases below, which is why the Cargo run count at
    // the end covers the whole table.
    const WorkspaceContext workspace{{project}, std::nullopt, std::make_shared<CrateRootCache>()};
    const std::string imports =
        "import { canvas, drawLine as dl } from \"cargo:canvas-lib\"\n"
        "import * as raw from \"cargo:canvas-lib\"\n"
        "import paint from \"kelo:paint\"\n"
        "import { brushSize } from \"kelo:paint\"\n"
        "import { readFile } from \"kelo:fs\"\n"
        "import fs from \"fs\"\n"
        "import { helper } from \"./util\"\n"
        "import { hello } from \"greeter\"\n"
        "import { x } from \"cargo:listed-only\"\n"
        "import { y } from \"cargo:unlisted\"\n";

    struct Case {
        const char* name;
        std::string body;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"a cargo: import in a type position", "let v: ^dl = 1\n", location_json(lib, 2, 7, 21)},
        {"a native package's export", "let v: ^brushSize = 1\n", location_json(paint, 0, 7, 22)},
        {"a bare package's entry file", "let v: ^hello = 1\n", location_json(greeter, 1, 16, 21)},
        {"a built-in module has no Rust to show", "let v: ^readFile = 1\n", nullptr},
        {"a dependency Cargo cannot resolve", "let v: ^x = 1\n", nullptr},
        {"a dependency not listed", "let v: ^y = 1\n", nullptr},
        {"a member of a named cargo: import", "canvas.^fillRect(1)\n", location_json(lib, 3, 16, 58)},
        {"just after the member", "canvas.fillRect^(1)\n", location_json(lib, 3, 16, 58)},
        {"a member of a namespace import", "raw.^readFile(1)\n", location_json(lib, 0, 7, 21)},
        {"a member chain", "canvas.draw.^line\n", location_json(lib, 2, 7, 21)},
        {"a chain only a pragma knows", "canvas.shapes.^circle\n", location_json(draw, 2, 0, 0)},
        {"a pragma whose file is missing", "canvas.^gone\n", nullptr},
        {"a member of a native package", "paint.^brushSize\n", location_json(paint, 0, 7, 22)},
        {"a member of a built-in module", "fs.^readFile(\"x\")\n", nullptr},
        {"one member of a relative import", "helper.^run()\n", location_json(util, 0, 16, 19)},
        {"two members of a relative import", "helper.run.^again\n", nullptr},
        {"in a comment, from the line's text", "// see canvas.^drawLine\n", location_json(lib, 2, 7, 21)},
        {"a member of a call result", "f().^drawLine\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(definition_at(main, imports + c.body, workspace), c.expected);
    }
    EXPECT_EQ(cargo_runs(), 1) << "only the unresolvable registry entry ran Cargo, and failed";

    // A file outside every workspace root finds its project by its package.json.
    EXPECT_EQ(definition_at(main, imports + "canvas.^fillRect(1)\n", WorkspaceContext{}),
              location_json(lib, 3, 16, 58));
}

TEST_F(NativeProject, HoverNamesTheRustImplementationAndThePragmaNote) {
    write("app/package.json", R"({"kelo": {"rustDependencies": {"canvas": {"path": "rust"}}}})");
    const std::string lib = uri(write("app/rust/src/lib.rs", "pub fn draw_line() {}\n"));
    const std::string draw = uri(write("app/rust/src/draw.rs", std::string(12, '\n')));
    write("app/rust/lsp-pragmas.d.kelo", "// @kelo-source canvas.clear src/draw.rs 10 | Clears everything.\n");
    const fs::path main = root_ / "app/main.kelo";
    // A null cache is accepted here, so hover resolves the path dependency without a shared
    // `CrateRootCache`.
    const WorkspaceContext workspace{{root_ / "app"}, std::nullopt, nullptr};
    const std::string source = "import { canvas } from \"cargo:canvas\"\n";
    const std::string member = "\n\n_Native host module member (e.g. `kelo:macos`); implementation in Rust._";

    EXPECT_EQ(hover_text_at(main, source + "canvas.draw^Line()\n", workspace),
              "**`drawLine`**" + member + "\n\n[Open Rust implementation](" + lib + "#L1)");
    EXPECT_EQ(hover_text_at(main, source + "canvas.cl^ear()\n", workspace),
              "**`clear`**" + member + "\n\nClears everything.\n\n[Open Rust implementation](" + draw + "#L10)");
    EXPECT_EQ(hover_text_at(main, source + "canvas.fi^ll()\n", workspace),
              "**`fill`**\n\n_No binding in scope for this name._");
}

}  // namespace
}  // namespace kelo::lsp
