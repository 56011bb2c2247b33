/*
 * Exercises the native-import resolver: sorting import specifiers into native, built-in and
 * normalized forms, deriving Rust identifiers and export-function names, resolving cargo: and
 * kelo: imports against package.json manifests, finding package entry files and bare specifiers,
 * and reading project configuration. Each filesystem test builds its own tree inside a TempTree,
 * writes manifests into it, and then calls the resolver with a project directory inside that tree.
 * Expected results are spelled out in full as ResolvedNativeModule values or exact error strings,
 * so the wording of each message is part of what is checked. Several tests rewrite the same
 * package.json between calls, so their steps run in order against changing files.
 */
#include "kelo_compile/resolve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kelo_parser/parser.h"

namespace fs = std::filesystem;
using namespace kelo::compile::resolve;
using nlohmann::json;

namespace {

// A directory tree of the test's own, removed afterwards.
class TempTree {
public:
    // mkdtemp fills in the XXXXXX suffix in place, which is why the pattern is a mutable string
    // passed through data(). Canonicalizing removes any symlink in the temp path, so paths built
    // from root() compare equal to the canonical directories the resolver reports, as
    // ResolvesThroughSymlinkedRootAndNativeLoads expects.
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "kelo-resolve-XXXXXX").string();
        root_ = fs::path(::mkdtemp(pattern.data()));
        root_ = fs::canonical(root_);
    }
    // Copying is deleted so only one object ever removes the directory.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    // Creates any missing parent directories, then writes the text byte for byte in binary mode,
    // replacing an existing file; the full path is returned so it can be passed straight to
    // read_package_name.
    fs::path write(const fs::path& relative, std::string_view text) const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Creates the directory with its parents and returns its absolute path inside the tree.
    fs::path dir(const fs::path& relative) const {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }

private:
    fs::path root_;
};

// A parse failure is recorded as a non-fatal expectation carrying the parser's message, and an
// empty Program is returned so the rest of the test still runs.
kelo::ast::Program parse_ok(std::string_view source) {
    auto program = kelo::parser::parse(source);
    EXPECT_TRUE(program.has_value()) << program.error();
    return program ? std::move(*program) : kelo::ast::Program{};
}

// Smallest manifest that counts as a native module: the name kelo-canvas and kelo.module set to
// true.
const std::string NATIVE_PACKAGE = R"({"name": "kelo-canvas", "kelo": {"module": true}})";

}  // namespace

// Each row checks three predicates on one specifier: bare built-in names such as fs are native and
// normalize to the kelo: form, while any kelo:, cargo: or ffi: prefix makes a spec native even
// with nothing after it. Only kelo: specs normalize, and matching is case-sensitive, so FS,
// relative, scoped and plain package names are not native.
TEST(Specifiers, Classification) {
    struct Case {
        std::string_view spec;
        bool native;
        std::optional<std::string> normalized;
        bool builtin;
    };
    const Case cases[] = {
        {"fs", true, "kelo:fs", true},
        {"kelo:fs", true, "kelo:fs", true},
        {"ws", true, "kelo:ws", true},
        {"http", true, "kelo:http", true},
        {"timers", true, "kelo:timers", true},
        {"process", true, "kelo:process", true},
        // tty is a built-in only with its prefix.
        {"tty", false, std::nullopt, true},
        {"kelo:tty", true, "kelo:tty", true},
        {"kelo:canvas", true, "kelo:canvas", false},
        {"kelo:", true, "kelo:", false},
        {"cargo:serde", true, std::nullopt, false},
        {"cargo:", true, std::nullopt, false},
        {"ffi:libc", true, std::nullopt, false},
        {"@scope/pkg", false, std::nullopt, false},
        {"./fs", false, std::nullopt, false},
        {"FS", false, std::nullopt, false},
        {"lodash", false, std::nullopt, false},
        {"", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The trace labels each failure with its spec, since every row reports from the same
        // source line.
        SCOPED_TRACE(std::string(c.spec));
        EXPECT_EQ(is_native_import(c.spec), c.native);
        EXPECT_EQ(normalize_builtin_spec(c.spec), c.normalized);
        EXPECT_EQ(is_builtin_native_spec(c.spec), c.builtin);
    }
}

// The cargo: prefix is dropped when present, each character that is not an ASCII letter or digit
// becomes an underscore, and the result sits between cargo_native_ and _object: "a.b/c9" gives
// "a_b_c9", and an empty name gives "unnamed".
TEST(Naming, CargoExportFnName) {
    struct Case {
        std::string_view spec;
        std::string_view expected;
    };
    const Case cases[] = {
        {"cargo:my-crate", "cargo_native_my_crate_object"},
        {"cargo:", "cargo_native_unnamed_object"},
        {"", "cargo_native_unnamed_object"},
        {"plain", "cargo_native_plain_object"},
        {"cargo:a.b/c9", "cargo_native_a_b_c9_object"},
        // One underscore per character, however many bytes it takes.
        {"cargo:\xC3\xA9t\xC3\xA9", "cargo_native__t__object"},
        {"cargo:\xF0\x9F\x98\x80x", "cargo_native__x_object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec));
        EXPECT_EQ(cargo_export_fn_name(c.spec), c.expected);
    }
}

// An underscore goes before every upper-case letter except at the start, then the letter is
// lowered: "fooBar2Baz" gives "foo_bar2_baz", "URL" gives "u_r_l" since each capital gets its own,
// and "_Private" keeps its underscore and gains one. An empty name falls back to native_export.
TEST(Naming, ExportNameToRustIdent) {
    struct Case {
        std::string_view name;
        std::string_view expected;
    };
    const Case cases[] = {
        {"readFile", "read_file"},
        {"URL", "u_r_l"},
        {"", "native_export"},
        {"ReadFile", "read_file"},
        {"snake_case", "snake_case"},
        {"fooBar2Baz", "foo_bar2_baz"},
        {"_Private", "__private"},
        // Unicode upper case, lowered by Unicode's mapping.
        {"\xC3\x84pfel\xC3\x96l", "\xC3\xA4pfel_\xC3\xB6l"},
        {"\xCE\xA3\xCE\x91", "\xCF\x83_\xCE\xB1"},
        // U+0130 lowers to two characters: i and a combining dot above.
        {"a\xC4\xB0", "a_i\xCC\x87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(export_name_to_rust_ident(c.name), c.expected);
    }
}

// Nine imports yield three modules in order of first appearance: built-ins (fs, kelo:fs,
// kelo:tty), the non-native tty and the relative ./local are skipped, and the second
// cargo:my-crate is dropped. A cargo: module takes the project root as root_dir and a false last
// field; kelo:canvas is found under node_modules, takes its crate name from the package name, and
// has a true last field. A dependency may be a version string or a table such as {"path": "x"}.
TEST(ResolveNativeModules, CollectsDeduplicatesAndSkipsBuiltins) {
    TempTree tree;
    tree.write("package.json",
               R"({"name": "app", "kelo": {"rustDependencies": {"my-crate": "1", "other": {"path": "x"}}}})");
    tree.write("node_modules/kelo-canvas/package.json", NATIVE_PACKAGE);
    const auto program = parse_ok(
        "import { readFile } from \"fs\"\n"
        "import { writeFile } from \"kelo:fs\"\n"
        "import { isatty } from \"kelo:tty\"\n"
        "import { x } from \"tty\"\n"
        "import { a } from \"cargo:my-crate\"\n"
        "import { draw } from \"kelo:canvas\"\n"
        "import { b } from \"cargo:my-crate\"\n"
        "import { c } from \"cargo:other\"\n"
        "import { d } from \"./local\"\n");

    auto modules = resolve_native_modules(program, tree.root());
    ASSERT_TRUE(modules.has_value()) << modules.error();
    const std::vector<ResolvedNativeModule> expected = {
        {"cargo:my-crate", "my-crate", "my_crate", tree.root(), "cargo_native_my_crate_object", false},
        {"kelo:canvas", "kelo-canvas", "kelo_canvas", tree.root() / "node_modules/kelo-canvas", "canvas_object", true},
        {"cargo:other", "other", "other", tree.root(), "cargo_native_other_object", false},
    };
    EXPECT_EQ(*modules, expected);
}

// The program is built by hand with a NativeModuleLoad inside a variable initializer, showing that
// loads in expressions are collected as well as imports. The project root is given through the
// symlink, yet root_dir comes back as the real directory.
TEST(ResolveNativeModules, ResolvesThroughSymlinkedRootAndNativeLoads) {
    TempTree tree;
    tree.write("real/package.json", R"({"kelo": {"rustDependencies": {"dep": "1"}}})");
    fs::create_directory_symlink(tree.root() / "real", tree.root() / "link");

    kelo::ast::Program program;
    kelo::ast::stmt::VarDecl decl;
    decl.name = kelo::SharedStr("dep");
    decl.init = kelo::ast::Box<kelo::ast::Expr>(
        kelo::ast::Expr{kelo::ast::expr::NativeModuleLoad{kelo::SharedStr("cargo:dep"), kelo::SharedStr("x"), {}}});
    program.statements.push_back(kelo::ast::Statement{std::move(decl)});

    auto modules = resolve_native_modules(program, tree.root() / "link");
    ASSERT_TRUE(modules.has_value()) << modules.error();
    ASSERT_EQ(modules->size(), 1u);
    EXPECT_EQ((*modules)[0].root_dir, tree.root() / "real");
    EXPECT_EQ((*modules)[0].spec, "cargo:dep");
}

// Each case pairs a source with a subdirectory; missing is never created, so canonicalizing it
// fails. An absent rustDependencies, an empty project and an array instead of a table all give the
// same requires message, while a table that lacks the name gives the add message.
TEST(ResolveNativeModules, Errors) {
    TempTree tree;
    tree.write("without/package.json", R"({"name": "app", "kelo": {}})");
    tree.write("with/package.json", R"({"name": "app", "kelo": {"rustDependencies": {"serde": "1"}}})");
    tree.write("notobject/package.json", R"({"kelo": {"rustDependencies": ["my-crate"]}})");
    tree.dir("empty");
    const std::string requires_table =
        "cargo:my-crate requires package.json \"kelo\": { \"rustDependencies\": { \"my-crate\": \"\u2026\" } }";
    struct Case {
        std::string_view source;
        std::string_view project;
        std::string expected;
    };
    const Case cases[] = {
        // The missing name is reported before any configuration is read.
        {"import { x } from \"cargo:\"", "empty", "cargo: import needs a dependency name, e.g. import { x } from 'cargo:my_crate'"},
        {"import { x } from \"cargo:my-crate\"", "empty", requires_table},
        {"import { x } from \"cargo:my-crate\"", "without", requires_table},
        {"import { x } from \"cargo:my-crate\"", "notobject", requires_table},
        {"import { x } from \"cargo:my-crate\"", "with",
         "cargo:my-crate: add \"my-crate\" to kelo.rustDependencies in package.json (version string or inline table)"},
        {"import { x } from \"ffi:libc\"", "with", "Unsupported native import spec: ffi:libc"},
        // The first failure ends the call, whatever follows.
        {"import { x } from \"kelo:nowhere-xyz\"\nimport { y } from \"cargo:\"", "with",
         "Native module kelo-nowhere-xyz not found. Add it as a dependency or place it in node_modules/ or as a "
         "sibling directory."},
        {"import { x } from \"cargo:serde\"", "missing", "Cannot canonicalize project root: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source));
        auto modules = resolve_native_modules(parse_ok(c.source), tree.root() / c.project);
        ASSERT_FALSE(modules.has_value());
        EXPECT_EQ(modules.error(), c.expected);
    }
}

// For kelo:canvas the package name is kelo-canvas, and a candidate counts only when its
// package.json carries that name. Here work/app/node_modules/kelo-canvas names kelo-other and
// work/app names app, so the search moves up to work/ and takes the sibling work/kelo-canvas. Its
// kelo.crate and kelo.export replace the crate name and export function, and crate_ident turns
// "canvas-rs" into "canvas_rs".
TEST(ResolveNativeModule, SearchOrderAndUpwardWalk) {
    TempTree tree;
    const fs::path project = tree.dir("work/app");
    // A node_modules entry naming another package is passed over...
    tree.write("work/app/node_modules/kelo-canvas/package.json", R"({"name": "kelo-other", "kelo": {"module": true}})");
    // ...and so is the project itself, whose name differs; the parent's
    // sibling checkout is found.
    tree.write("work/app/package.json", R"({"name": "app"})");
    tree.write("work/kelo-canvas/package.json",
               R"({"name": "kelo-canvas", "kelo": {"module": true, "crate": "canvas-rs", "export": "make_canvas"}})");

    auto module = resolve_native_module("kelo:canvas", project);
    ASSERT_TRUE(module.has_value()) << module.error();
    EXPECT_EQ(*module, (ResolvedNativeModule{"kelo:canvas", "canvas-rs", "canvas_rs", tree.root() / "work/kelo-canvas",
                                             "make_canvas", true}));

    // The directory itself counts when it is the package.
    tree.write("work/app/package.json", NATIVE_PACKAGE);
    module = resolve_native_module("kelo:canvas", project);
    ASSERT_TRUE(module.has_value()) << module.error();
    EXPECT_EQ(module->root_dir, project);
    EXPECT_EQ(module->crate_name, "kelo-canvas");
    EXPECT_EQ(module->export_fn, "canvas_object");
}

// A scoped spec is looked up as that package name under node_modules/@my-org/draw-kit; dashes
// become underscores in crate_ident and export_fn while @ and / stay. For kelo:my-lib the export
// function drops the kelo: prefix ("my_lib_object") but crate_ident comes from the package name
// kelo-my-lib ("kelo_my_lib").
TEST(ResolveNativeModule, ScopedAndDashedNames) {
    TempTree tree;
    tree.write("node_modules/@my-org/draw-kit/package.json", R"({"name": "@my-org/draw-kit", "kelo": {"module": true}})");
    tree.write("node_modules/kelo-my-lib/package.json", R"({"name": "kelo-my-lib", "kelo": {"module": true}})");

    auto scoped = resolve_native_module("@my-org/draw-kit", tree.root());
    ASSERT_TRUE(scoped.has_value()) << scoped.error();
    EXPECT_EQ(*scoped, (ResolvedNativeModule{"@my-org/draw-kit", "@my-org/draw-kit", "@my_org/draw_kit",
                                             tree.root() / "node_modules/@my-org/draw-kit", "@my_org/draw_kit_object",
                                             true}));
    auto dashed = resolve_native_module("kelo:my-lib", tree.root());
    ASSERT_TRUE(dashed.has_value()) << dashed.error();
    EXPECT_EQ(dashed->export_fn, "my_lib_object");
    EXPECT_EQ(dashed->crate_ident, "kelo_my_lib");
}

// kelo.module must be the boolean true: the string "true" and an absent module are both rejected,
// while a missing kelo key and a kelo value that is not an object are reported as having no
// config. An empty kelo:, an empty string, a plain name and any ffi: spec are rejected as
// unsupported.
TEST(ResolveNativeModule, PackageErrors) {
    TempTree tree;
    tree.write("a/node_modules/kelo-x/package.json", R"({"name": "kelo-x", "kelo": {"module": "true"}})");
    tree.write("b/node_modules/kelo-x/package.json", R"({"name": "kelo-x"})");
    tree.write("c/node_modules/kelo-x/package.json", R"({"name": "kelo-x", "kelo": {"crate": "x"}})");
    tree.write("d/node_modules/kelo-x/package.json", R"({"name": "kelo-x", "kelo": true})");
    struct Case {
        std::string_view spec;
        std::string_view project;
        std::string expected;
    };
    const Case cases[] = {
        {"kelo:x", "a", "Package kelo-x is not a Kelo native module (kelo.module must be true)"},
        {"kelo:x", "b", "Package kelo-x has no \"kelo\" config in package.json"},
        {"kelo:x", "c", "Package kelo-x is not a Kelo native module (kelo.module must be true)"},
        {"kelo:x", "d", "Package kelo-x has no \"kelo\" config in package.json"},
        {"kelo:", "a", "Unsupported native import spec: kelo:"},
        {"", "a", "Unsupported native import spec: "},
        {"canvas", "a", "Unsupported native import spec: canvas"},
        {"ffi:z", "a", "Unsupported native import spec: ffi:z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " in " + std::string(c.project));
        auto module = resolve_native_module(c.spec, tree.root() / c.project);
        ASSERT_FALSE(module.has_value());
        EXPECT_EQ(module.error(), c.expected);
    }
}

// One package.json is rewritten per case over the same files. Repeated leading "./" is stripped; a
// string kelo.export wins over main and a non-string one is ignored. A non-string or absent main,
// or a manifest that is not an object, falls back to index.kelo, but a main naming a missing file
// or a directory, or invalid JSON, gives nullopt with no fallback.
TEST(PackageEntry, EntryText) {
    TempTree tree;
    tree.write("lib/main.kelo", "");
    tree.write("index.kelo", "");
    tree.write("server.kelo", "");
    tree.write("native.kelo", "");
    struct Case {
        std::string_view manifest;
        std::optional<std::string_view> entry;
    };
    const Case cases[] = {
        {R"({"main": "./lib/main.kelo"})", "lib/main.kelo"},
        {R"({"main": "././server.kelo"})", "server.kelo"},
        {R"({"main": "server.kelo", "kelo": {"export": "native.kelo"}})", "native.kelo"},
        {R"({"main": "server.kelo", "kelo": {"export": 3}})", "server.kelo"},
        {R"({"main": 1})", "index.kelo"},
        {R"({})", "index.kelo"},
        {R"([1, 2])", "index.kelo"},
        {R"({"main": "missing.kelo"})", std::nullopt},
        {R"({"main": "lib"})", std::nullopt},
        {R"({"main": )", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manifest));
        tree.write("package.json", c.manifest);
        const auto entry = resolve_package_entry(tree.root(), std::nullopt);
        if (c.entry)
            EXPECT_EQ(entry, tree.root() / *c.entry);
        else
            EXPECT_EQ(entry, std::nullopt);
    }
}

// With an expected name, the manifest's name must be a string equal to it; a numeric name fails,
// and a directory that does not exist gives nullopt.
TEST(PackageEntry, ExpectedName) {
    TempTree tree;
    tree.write("index.kelo", "");
    tree.write("package.json", R"({"name": "util"})");
    EXPECT_EQ(resolve_package_entry(tree.root(), "util"), tree.root() / "index.kelo");
    EXPECT_EQ(resolve_package_entry(tree.root(), "other"), std::nullopt);
    tree.write("package.json", R"({"name": 5})");
    EXPECT_EQ(resolve_package_entry(tree.root(), "util"), std::nullopt);
    EXPECT_EQ(resolve_package_entry(tree.root() / "nowhere", std::nullopt), std::nullopt);
}

// The search starts at repo/app/src and walks upward. repo/app/util is passed over because its
// name is wrong, while repo/node_modules/util is accepted despite its name and its main is
// followed. Adding a correctly named util directory under src wins, being found at the starting
// level before any walk upward.
TEST(BareSpec, SearchesUpwards) {
    TempTree tree;
    const fs::path start = tree.dir("repo/app/src");
    // node_modules is trusted without a name; a sibling must carry the name.
    tree.write("repo/node_modules/util/package.json", R"({"name": "not-util", "main": "u.kelo"})");
    tree.write("repo/node_modules/util/u.kelo", "");
    tree.write("repo/app/util/package.json", R"({"name": "wrong"})");
    tree.write("repo/app/util/index.kelo", "");
    EXPECT_EQ(resolve_bare_spec("util", start), tree.root() / "repo/node_modules/util/u.kelo");

    tree.write("repo/app/src/util/package.json", R"({"name": "util"})");
    tree.write("repo/app/src/util/index.kelo", "");
    EXPECT_EQ(resolve_bare_spec("util", start), tree.root() / "repo/app/src/util/index.kelo");

    // A directory that is itself the package.
    tree.write("repo/app/package.json", R"({"name": "app", "main": "./src/app.kelo"})");
    tree.write("repo/app/src/app.kelo", "");
    EXPECT_EQ(resolve_bare_spec("app", start), tree.root() / "repo/app/src/app.kelo");

    // A name found nowhere on the way up gives nullopt.
    EXPECT_EQ(resolve_bare_spec("absent-package-xyz", start), std::nullopt);
}

// The kelo value is returned whatever its type, so "odd" stays a string; no manifest, no kelo key,
// a non-object manifest or invalid JSON all give null.
TEST(ProjectConfig, ReadsKeloSectionOrNull) {
    TempTree tree;
    EXPECT_TRUE(read_project_kelo_config(tree.root()).is_null());
    struct Case {
        std::string_view manifest;
        json expected;
    };
    const Case cases[] = {
        {R"({"kelo": {"rustDependencies": {"a": "1"}}})", json{{"rustDependencies", {{"a", "1"}}}}},
        {R"({"kelo": "odd"})", json("odd")},
        {R"({"name": "x"})", json(nullptr)},
        {R"(["kelo"])", json(nullptr)},
        {R"({"kelo": )", json(nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manifest));
        tree.write("package.json", c.manifest);
        EXPECT_EQ(read_project_kelo_config(tree.root()), c.expected);
    }
}

// The argument is the manifest file, not its directory; a non-string name, invalid JSON, a missing
// file or a directory path all give nullopt.
TEST(ProjectConfig, ReadPackageName) {
    TempTree tree;
    EXPECT_EQ(read_package_name(tree.write("a.json", R"({"name": "pkg"})")), "pkg");
    EXPECT_EQ(read_package_name(tree.write("b.json", R"({"name": ["pkg"]})")), std::nullopt);
    EXPECT_EQ(read_package_name(tree.write("c.json", R"({"name": "pkg")")), std::nullopt);
    EXPECT_EQ(read_package_name(tree.root() / "missing.json"), std::nullopt);
    EXPECT_EQ(read_package_name(tree.root()), std::nullopt);
}
