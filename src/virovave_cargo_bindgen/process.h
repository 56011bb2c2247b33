#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

// Runs a program without a shell and collects what it writes.
namespace kelo::cargo_bindgen::process {

struct Limits {
    std::chrono::milliseconds timeout{60'000};
    std::size_t max_stdout = std::size_t{256} << 20;
};

// Runs argv[0] (looked up on PATH when it has no '/') with argv as its
// arguments, the caller's environment, stdin from /dev/null and its own
// process group. Its standard output when it exits with status 0; otherwise a
// message naming the program and what went wrong, with its standard error.
// A program past the timeout or the output cap is killed with its group.
std::expected<std::string, std::string> run_capture(const std::vector<std::string>& argv, const Limits& limits = {});

}  // namespace kelo::cargo_bindgen::process
