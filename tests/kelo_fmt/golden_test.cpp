// Golden files: cases/NAME.kelo formats to cases/NAME.expected with
// indentation tokens off, cases_indent/ likewise with them on (the default).
// KELO_UPDATE_GOLDEN=1 rewrites the expected files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelo_fmt/fmt.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file yields an empty string, since the stream's state
// is never checked.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sorting keeps test order and generated names the same whatever order the directory iteration
// returns.
std::vector<fs::path> case_inputs(const char* folder) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".kelo") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// The folder a case lives in says the mode.
kelo::LexerOptions options_for(const fs::path& input) {
    return kelo::LexerOptions{input.parent_path().filename() != "cases_indent"};
}

class Golden : public testing::TestWithParam<fs::path> {};

TEST_P(Golden, FormatsToExpected) {
    const fs::path input = GetParam();
    const kelo::LexerOptions options = options_for(input);
    fs::path expected_path = input;
    expected_path.replace_extension(".expected");
    auto out = kelo::fmt::format_source_with_options(read_file(input), options);
    // A formatter error becomes the compared text, so failing inputs can have golden files too.
    std::string actual = out ? *out : "ERROR: " + out.error() + "\n";

    const char* update = std::getenv("KELO_UPDATE_GOLDEN");
    // Update mode rewrites the expected file and returns without comparing or checking
    // idempotence.
    if (update && std::string(update) == "1") {
        std::ofstream(expected_path, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << "missing " << expected_path << " (run with KELO_UPDATE_GOLDEN=1)";
    EXPECT_EQ(actual, read_file(expected_path));
    // Formatting the output again must reproduce it exactly; error cases skip this.
    if (out) {
        auto twice = kelo::fmt::format_source_with_options(*out, options);
        ASSERT_TRUE(twice.has_value()) << twice.error();
        EXPECT_EQ(*twice, *out) << "formatting is not idempotent";
    }
}

// Test names may hold only letters, digits and underscores, so every other character in the file
// stem becomes an underscore.
std::string case_name(const testing::TestParamInfo<fs::path>& param_info) {
    std::string name = param_info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(case_inputs(KELO_FMT_CASES)), case_name);
INSTANTIATE_TEST_SUITE_P(IndentCases, Golden, testing::ValuesIn(case_inputs(KELO_FMT_CASES_INDENT)), case_name);

}  // namespace
