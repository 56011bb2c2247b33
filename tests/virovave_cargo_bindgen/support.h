#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kelo::cargo_bindgen::testing {

namespace fs = std::filesystem;

// A directory tree of the test's own, removed afterwards.
class TempTree {
public:
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "kelo-bindgen-XXXXXX").string();
        root_ = fs::canonical(fs::path(::mkdtemp(pattern.data())));
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    fs::path write(const fs::path& relative, std::string_view text) const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path dir(const fs::path& relative) const {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }

private:
    fs::path root_;
};

// Sets an environment variable for one scope (the child processes inherit it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline bool cargo_available() {
    if (const char* configured = std::getenv("CARGO"); configured && *configured)
        return ::access(configured, X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const fs::path candidate = fs::path(dirs.substr(0, colon)) / "cargo";
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return false;
}

// Where Debian's librust-*-dev packages put crate sources: a directory source.
inline const fs::path DEBIAN_REGISTRY = "/usr/share/cargo/registry";

// Cargo resolves offline against a directory source, with a Cargo home and a
// temporary directory of the test's own, so that probes can be counted.
class CargoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cargo_available())
            << "cargo is not installed: run scripts/bootstrap.sh (it installs Debian's cargo), "
               "or apt-get install cargo";
        use_registry(DEBIAN_REGISTRY);
        tmpdir_.emplace("TMPDIR", tree.dir("tmp").string());
    }

    // Replaces crates.io with a directory source for this test.
    void use_registry(const fs::path& directory) {
        tree.write("cargo-home/config.toml", "[source.crates-io]\nreplace-with = \"local\"\n[source.local]\ndirectory = \"" +
                                                 directory.string() + "\"\n[net]\noffline = true\n");
        home_.emplace("CARGO_HOME", (tree.root() / "cargo-home").string());
    }

    static void require_debian_crate(std::string_view dir) {
        ASSERT_TRUE(fs::is_directory(DEBIAN_REGISTRY / dir))
            << DEBIAN_REGISTRY / dir << " is missing: run scripts/bootstrap.sh (Debian's librust-*-dev crates)";
    }

    // Probe directories left in this test's temporary directory.
    std::size_t leftover_probes() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(tree.root() / "tmp"))
            if (entry.path().filename().string().starts_with(".tmp")) ++n;
        return n;
    }

    TempTree tree;

private:
    std::optional<ScopedEnv> home_;
    std::optional<ScopedEnv> tmpdir_;
};

}  // namespace kelo::cargo_bindgen::testing
