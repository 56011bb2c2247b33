/*
 * Tests dependency resolution through `cargo metadata`: parsing a package record into
 * `ResolvedDependency`, resolving a crate name and version requirement from a registry via a
 * temporary probe, and resolving a package from an existing manifest. Registry tests run under the
 * `CargoTest` fixture, which supplies the temporary `tree`, `use_registry`, `require_debian_crate`
 * and `leftover_probes`; each test checks that no probe survives, whether resolution succeeded or
 * failed. Cargo failures are expected as status 101 with cargo's own message embedded. The
 * registry tests also cover names and requirements that could otherwise rewrite the probe
 * manifest, and concurrent callers.
 */
#include "virovave_cargo_bindgen/metadata.h"

#include <thread>

#include "support.h"

namespace fs = std::filesystem;
using namespace kelo::cargo_bindgen;
using namespace kelo::cargo_bindgen::testing;
using nlohmann::json;

namespace {

// Registry resolution ends every cargo failure message with this suffix.
const std::string CARGO_HINT = " (is `cargo` on PATH?)";

// A crate of the test's own, for path dependencies and home-made registries.
void write_crate(const TempTree& tree, const fs::path& dir, std::string_view name, std::string_view version,
                 std::string_view extra = "") {
    // `extra` is appended after the `[package]` table, so it can open further tables such as
    // `[dependencies]` or `[lib]`.
    tree.write(dir / "Cargo.toml", "[package]\nname = \"" + std::string(name) + "\"\nversion = \"" +
                                       std::string(version) + "\"\nedition = \"2021\"\n" + std::string(extra));
    tree.write(dir / "src/lib.rs", "pub fn hello() {}\n");
}

}  // namespace

TEST(FromPackage, RecordFields) {
    // Fields not used by the record, such as `id`, are ignored.
    auto dep = ResolvedDependency::from_package(
        json{{"name", "hex"}, {"version", "0.4.3"}, {"manifest_path", "/r/hex-0.4.3/Cargo.toml"}, {"id", "x"}});
    ASSERT_TRUE(dep.has_value()) << dep.error();
    EXPECT_EQ(*dep, (ResolvedDependency{"hex", "0.4.3", "/r/hex-0.4.3/Cargo.toml"}));
    // The source root is the directory holding the manifest.
    EXPECT_EQ(dep->source_root(), fs::path("/r/hex-0.4.3"));

    // A relative manifest path would give a source root relative to wherever
    // the server happens to run.
    const json bad[] = {
        json{{"name", "hex"}, {"version", "0.4.3"}, {"manifest_path", "Cargo.toml"}},
        json{{"name", "hex"}, {"version", "0.4.3"}},
        json{{"name", "hex"}, {"version", 4}, {"manifest_path", "/r/Cargo.toml"}},
        json::array(),
    };
    for (const json& record : bad) {
        SCOPED_TRACE(record.dump());
        EXPECT_FALSE(ResolvedDependency::from_package(record).has_value());
    }
}

class RegistryDependency : public CargoTest {};

TEST_F(RegistryDependency, ResolvesFromDirectorySourceAndRemovesProbe) {
    require_debian_crate("hex-0.4.3");
    // The requirement `0.4` selects the highest available 0.4 release, here 0.4.3.
    auto dep = resolve_registry_dependency("hex", "0.4");
    ASSERT_TRUE(dep.has_value()) << dep.error();
    EXPECT_EQ(*dep, (ResolvedDependency{"hex", "0.4.3", DEBIAN_REGISTRY / "hex-0.4.3/Cargo.toml"}));
    EXPECT_EQ(dep->source_root(), DEBIAN_REGISTRY / "hex-0.4.3");
    EXPECT_EQ(leftover_probes(), 0u);
}

TEST_F(RegistryDependency, UnsatisfiableRequirementCarriesCargosMessage) {
    require_debian_crate("hex-0.4.3");
    auto dep = resolve_registry_dependency("hex", "9");
    ASSERT_FALSE(dep.has_value());
    EXPECT_TRUE(dep.error().starts_with("cargo metadata failed: `cargo` exited with status 101: ")) << dep.error();
    // Cargo reports the requirement in caret form, so `9` appears as `^9`.
    EXPECT_NE(dep.error().find("failed to select a version for the requirement `hex = \"^9\"`"), std::string::npos)
        << dep.error();
    EXPECT_TRUE(dep.error().ends_with(CARGO_HINT)) << dep.error();
    EXPECT_EQ(leftover_probes(), 0u);
}

TEST_F(RegistryDependency, MissingCargoIsReported) {
    // The `CARGO` variable picks the executable to run; `ScopedEnv` sets it only for this test.
    ScopedEnv cargo("CARGO", (tree.root() / "no-such-cargo").string());
    auto dep = resolve_registry_dependency("hex", "0.4");
    ASSERT_FALSE(dep.has_value());
    EXPECT_EQ(dep.error(), "cargo metadata failed: cannot run `" + (tree.root() / "no-such-cargo").string() +
                               "`: No such file or directory" + CARGO_HINT);
    EXPECT_EQ(leftover_probes(), 0u);
}

TEST_F(RegistryDependency, RequirementCannotRewriteTheProbe) {
    require_debian_crate("hex-0.4.3");
    require_debian_crate("itoa-1.0.1");
    // Written unescaped, each of these would be a valid manifest depending on
    // hex 0.4 (and itoa): the requirement would have closed its own string.
    const std::string_view requirements[] = {
        "0.4\"\nitoa = \"1",
        "0.4\" }\n[dependencies.itoa]\nversion = \"1",
        "0.4\\",
        "0.4\r\n\t\x01\x7f",
    };
    for (std::string_view req : requirements) {
        SCOPED_TRACE(std::string(req));
        auto dep = resolve_registry_dependency("hex", req);
        ASSERT_FALSE(dep.has_value());
        // Every requirement reaches cargo as a literal but invalid version string, so cargo exits
        // 101 instead of resolving hex and itoa.
        EXPECT_TRUE(dep.error().starts_with("cargo metadata failed: `cargo` exited with status 101: ")) << dep.error();
    }
    EXPECT_EQ(leftover_probes(), 0u);
}

TEST_F(RegistryDependency, InvalidNamesWriteNoProbe) {
    // Each name breaks the ASCII letter, digit, `-` and `_` rule, including the empty one and one
    // that tries to inject a table.
    const std::string_view names[] = {"", "hex = \"0.4\"\n[dependencies]\nitoa", "hex.x", "he x", "h\xC3\xA9x", "a/b"};
    for (std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        auto dep = resolve_registry_dependency(name, "1");
        ASSERT_FALSE(dep.has_value());
        EXPECT_EQ(dep.error(), "invalid dependency name `" + std::string(name) +
                                   "`: a Cargo package name has only ASCII letters, digits, `-` and `_`");
        // Validation happens before anything is written, so the probe directory stays empty.
        EXPECT_TRUE(fs::is_empty(tree.root() / "tmp"));
    }
}

TEST_F(RegistryDependency, PackageMustCarryTheExactName) {
    const fs::path registry = tree.dir("registry");
    // A crate whose library lives outside src/ is accepted through its lib target.
    write_crate(tree, "registry/nosrc-1.0.0", "nosrc", "1.0.0", "[lib]\npath = \"lib/lib.rs\"\n");
    // `write_crate` put the library in `src/`; moving it makes the `[lib]` path the only way to
    // find it.
    fs::rename(registry / "nosrc-1.0.0/src", registry / "nosrc-1.0.0/lib");
    // Cargo directory sources need a checksum file per crate; an empty file map is enough here.
    tree.write("registry/nosrc-1.0.0/.cargo-checksum.json", R"({"files":{}})");
    // Cargo leaves a dependency without a library out of the graph altogether.
    tree.write("registry/binonly-1.0.0/Cargo.toml",
               "[package]\nname = \"binonly\"\nversion = \"1.0.0\"\nedition = \"2021\"\nautobins = false\n"
               "[[bin]]\nname = \"binonly\"\npath = \"main.rs\"\n");
    tree.write("registry/binonly-1.0.0/main.rs", "fn main() {}\n");
    tree.write("registry/binonly-1.0.0/.cargo-checksum.json", R"({"files":{}})");
    use_registry(registry);

    auto nosrc = resolve_registry_dependency("nosrc", "1");
    ASSERT_TRUE(nosrc.has_value()) << nosrc.error();
    // The source root is the crate directory, not the `lib/` directory holding the library.
    EXPECT_EQ(nosrc->source_root(), registry / "nosrc-1.0.0");

    auto binonly = resolve_registry_dependency("binonly", "1");
    ASSERT_FALSE(binonly.has_value());
    // The message names the requirement given, so it repeats `1` as passed.
    EXPECT_EQ(binonly.error(), "dependency `binonly` not found in metadata (check name and version req `1`)");
    EXPECT_EQ(leftover_probes(), 0u);
}

TEST_F(RegistryDependency, ConcurrentProbesAreIndependent) {
    require_debian_crate("hex-0.4.3");
    require_debian_crate("itoa-1.0.1");
    require_debian_crate("cfg-if-1.0.0");
    const std::pair<std::string, std::string> wanted[] = {{"hex", "0.4.3"}, {"itoa", "1.0.1"}, {"cfg-if", "1.0.0"}};
    // Each slot is written by one thread only, so the threads share no result state.
    std::expected<ResolvedDependency, std::string> results[3];
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] { results[i] = resolve_registry_dependency(wanted[i].first, "1.0.0, <2"); });
    }
    // hex is 0.4.3, which "1.0.0, <2" does not admit.
    ASSERT_FALSE(results[0].has_value());
    // `1.0.0, <2` admits itoa 1.0.1 and cfg-if 1.0.0, the only versions present.
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(results[i].has_value()) << results[i].error();
        EXPECT_EQ(results[i]->name, wanted[i].first);
        EXPECT_EQ(results[i]->version, wanted[i].second);
    }
    EXPECT_EQ(leftover_probes(), 0u);
}

class ManifestDependency : public CargoTest {};

TEST_F(ManifestDependency, PathDependencies) {
    write_crate(tree, "my-lib", "my-lib", "0.3.1");
    write_crate(tree, "app", "app", "0.1.0", "[dependencies]\nmy-lib = { path = \"../my-lib\" }\n");
    const fs::path manifest = tree.root() / "app/Cargo.toml";

    auto dep = resolve_dependency_from_manifest(manifest, "my-lib");
    ASSERT_TRUE(dep.has_value()) << dep.error();
    // A path dependency resolves to the manifest in its own directory, with the version declared
    // there.
    EXPECT_EQ(*dep, (ResolvedDependency{"my-lib", "0.3.1", tree.root() / "my-lib/Cargo.toml"}));

    // The manifest's own package is in the graph too.
    auto self = resolve_dependency_from_manifest(manifest, "app");
    ASSERT_TRUE(self.has_value()) << self.error();
    EXPECT_EQ(self->source_root(), tree.root() / "app");

    // Names are compared exactly: '_' is not '-'.
    auto underscored = resolve_dependency_from_manifest(manifest, "my_lib");
    ASSERT_FALSE(underscored.has_value());
    // Manifest resolution words its not-found message differently from registry resolution and
    // names the manifest.
    EXPECT_EQ(underscored.error(), "package `my_lib` not found in metadata for " + manifest.string());
}

TEST_F(ManifestDependency, CargoFailure) {
    // An unclosed table header makes the manifest unparsable, so cargo itself fails.
    const fs::path manifest = tree.write("broken/Cargo.toml", "[package\n");
    auto dep = resolve_dependency_from_manifest(manifest, "broken");
    ASSERT_FALSE(dep.has_value());
    // This path prefixes `cargo metadata:` without `failed`, unlike registry resolution.
    EXPECT_TRUE(dep.error().starts_with("cargo metadata: `cargo` exited with status 101: ")) << dep.error();

    // A manifest that does not exist also fails inside cargo, with the same status.
    auto missing = resolve_dependency_from_manifest(tree.root() / "absent/Cargo.toml", "absent");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("cargo metadata: `cargo` exited with status 101: ")) << missing.error();
}
