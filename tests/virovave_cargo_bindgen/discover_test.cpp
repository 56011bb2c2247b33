/*
 * Tests `rust_public_fn_location`, which searches a crate's `src/` tree for a top-level plain `pub
 * fn` with an exact name and returns its file plus a zero-based line and character column, or an
 * error string. The first test builds a temporary crate in a `TempTree` and checks both found and
 * rejected names. The second covers missing or unusable `src/` directories, unparsable files and
 * invalid UTF-8. The third runs against unpacked crates in `DEBIAN_REGISTRY`.
 */
#include "virovave_cargo_bindgen/discover.h"

#include "support.h"

namespace fs = std::filesystem;
using namespace kelo::cargo_bindgen;
using namespace kelo::cargo_bindgen::testing;

namespace {

const char* const LIB_RS = R"(pub fn add(a: i32, b: i32) -> i32 { a + b }
pub(crate) fn hidden() {}
pub(super) fn up() {}
pub(in crate::inner) fn scoped() {}
fn private() {}
pub mod inner { pub fn nested() {} }
pub struct S;
impl S { pub fn method(&self) {} }
pub fn r#type() {}
#[no_mangle]
pub unsafe extern "C" fn ffi_entry() {}
    pub async fn indented() {}
/* é ü */ pub fn wide() {}
pub const fn konst() -> u8 { 0 }
pub fn outer() { pub fn inside_fn() {} }
macro_rules! make { () => { pub fn from_macro() {} } }
pub trait T { fn in_trait(); }
)";

}  // namespace

// Only the first `pub fn` (no visibility path) outside modules, impls, traits, other fns and
// macros counts, and only in `.rs` files reached without following links.
TEST(RustPublicFn, TopLevelPlainPubFunctionsOnly) {
    TempTree tree;
    const fs::path lib = tree.write("crate/src/lib.rs", LIB_RS);
    const fs::path deep = tree.write("crate/src/a/b/deep.rs", "// deep\n\npub fn deep() {}\n");
    tree.write("crate/src/notes.txt", "pub fn txt() {}\n");
    // A file named just `.rs` is not treated as Rust source, so `dot_rs` stays unfound.
    tree.write("crate/src/.rs", "pub fn dot_rs() {}\n");
    // Links are not followed, whether to a file or to a directory.
    tree.write("outside.rs", "pub fn outside() {}\n");
    tree.write("outdir/x.rs", "pub fn outdir_fn() {}\n");
    fs::create_symlink(tree.root() / "outside.rs", tree.root() / "crate/src/linked.rs");
    fs::create_directory_symlink(tree.root() / "outdir", tree.root() / "crate/src/linkdir");
    const fs::path crate = tree.root() / "crate";

    struct Case {
        std::string_view name;
        // Absent means the search must fail with the not-found message.
        std::optional<RustFnLocation> expected;
    };
    const Case cases[] = {
        {"add", RustFnLocation{lib, 0, 7}},
        {"r#type", RustFnLocation{lib, 8, 7}},
        {"ffi_entry", RustFnLocation{lib, 10, 25}},
        {"indented", RustFnLocation{lib, 11, 17}},
        // Columns count characters: é and ü take two bytes each.
        {"wide", RustFnLocation{lib, 12, 17}},
        {"konst", RustFnLocation{lib, 13, 13}},
        {"deep", RustFnLocation{deep, 2, 7}},
        {"type", std::nullopt},
        {"hidden", std::nullopt},
        {"up", std::nullopt},
        {"scoped", std::nullopt},
        {"private", std::nullopt},
        {"nested", std::nullopt},
        {"method", std::nullopt},
        {"inside_fn", std::nullopt},
        {"from_macro", std::nullopt},
        {"in_trait", std::nullopt},
        {"txt", std::nullopt},
        {"dot_rs", std::nullopt},
        {"outside", std::nullopt},
        {"outdir_fn", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto found = rust_public_fn_location(crate, c.name);
        if (c.expected) {
            ASSERT_TRUE(found.has_value()) << found.error();
            EXPECT_EQ(*found, *c.expected);
        } else {
            ASSERT_FALSE(found.has_value());
            // The error names the `src` directory under the crate path, not the crate path itself.
            EXPECT_EQ(found.error(),
                      "no public fn `" + std::string(c.name) + "` found under " + crate.string() + "/src");
        }
    }
}

// Each case calls the search for `f`, so a failure here comes from the directory or file, not from
// a missing name.
TEST(RustPublicFn, Errors) {
    TempTree tree;
    tree.dir("empty");
    // A `src` that is a regular file is reported the same as no `src` at all.
    tree.write("file-src/src", "not a directory");
    // The function is there, but a file that does not parse ends the search.
    const fs::path broken = tree.write("broken/src/lib.rs", "pub fn f() {}\nfn broken( {\n");
    const fs::path latin1 = tree.write("latin1/src/lib.rs", "// caf\xE9\npub fn f() {}\n");
    struct Case {
        std::string_view crate;
        std::string expected_prefix;
    };
    const Case cases[] = {
        {"empty", "no src/ under " + (tree.root() / "empty").string()},
        {"file-src", "no src/ under " + (tree.root() / "file-src").string()},
        {"missing", "no src/ under " + (tree.root() / "missing").string()},
        {"broken", "parse " + broken.string() + ": syntax error at line "},
        {"latin1", "read " + latin1.string() + ": stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crate));
        auto found = rust_public_fn_location(tree.root() / c.crate, "f");
        ASSERT_FALSE(found.has_value());
        // Only prefixes are compared, since the parse message continues with a position.
        EXPECT_TRUE(found.error().starts_with(c.expected_prefix)) << found.error();
    }
}

TEST(RustPublicFn, RealCrates) {
    // Missing crates stop the test with a hint instead of failing on paths later.
    for (std::string_view dir : {"hex-0.4.3", "itoa-1.0.1", "cfg-if-1.0.0"})
        ASSERT_TRUE(fs::is_directory(DEBIAN_REGISTRY / dir))
            << DEBIAN_REGISTRY / dir << " is missing: run scripts/bootstrap.sh (Debian's librust-*-dev crates)";
    const fs::path hex = DEBIAN_REGISTRY / "hex-0.4.3";
    const fs::path itoa = DEBIAN_REGISTRY / "itoa-1.0.1";

    auto encode = rust_public_fn_location(hex, "encode");
    ASSERT_TRUE(encode.has_value()) << encode.error();
    EXPECT_EQ(*encode, (RustFnLocation{hex / "src/lib.rs", 258, 7}));

    // This function lives in a file other than `lib.rs`, so the search walks submodule files.
    auto udivmod = rust_public_fn_location(itoa, "udivmod_1e19");
    ASSERT_TRUE(udivmod.has_value()) << udivmod.error();
    EXPECT_EQ(*udivmod, (RustFnLocation{itoa / "src/udiv128.rs", 28, 7}));

    // Buffer::format is a method, not a free function.
    auto format = rust_public_fn_location(itoa, "format");
    ASSERT_FALSE(format.has_value());
    EXPECT_EQ(format.error(), "no public fn `format` found under " + itoa.string() + "/src");

    // Every file of a macro-heavy crate parses: the search runs to its end.
    auto none = rust_public_fn_location(DEBIAN_REGISTRY / "cfg-if-1.0.0", "absent");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "no public fn `absent` found under " + (DEBIAN_REGISTRY / "cfg-if-1.0.0").string() + "/src");
}
