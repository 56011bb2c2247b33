/*
 * Parses the command line with CLI11 into exactly one of two subcommands, then hands the parsed
 * paths and options to run_check or run_format and returns their status as the exit code. A parse
 * failure maps to status 2, while help and version output, for which CLI11 reports 0, keep 0. The
 * indentation setting is passed on through the environment rather than as an argument.
 */
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelo_cli/check.h"
#include "kelo_cli/format.h"

namespace {

// Usage errors and unreadable input share one status; 1 is kept for findings.
constexpr int USAGE_ERROR = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace kelo::cli;
    CLI::App app{"Checks and formats Kelo source files.", "kelo"};
    app.set_version_flag("--version", std::string("kelo ") + KELO_VERSION);
    app.require_subcommand(1);
    // fallthrough lets a top-level option such as --ignore-indent come after the subcommand, as in
    // `kelo check --ignore-indent`.
    app.fallthrough();
    bool ignore_indent = false;
    app.add_flag("--ignore-indent", ignore_indent,
                 "Read indentation as plain whitespace, as KELO_IGNORE_INDENT=1 does for the language server");

    std::vector<std::string> check_paths;
    OutputFormat output = OutputFormat::Text;
    CLI::App* check = app.add_subcommand("check", "Report the diagnostics an editor shows for Kelo files");
    check->add_option("paths", check_paths, "Files and folders (folders are searched for .kelo files); default: .");
    // Values are matched without regard to case, so JSON works too; any other value is a parse
    // error and exits with 2.
    check->add_option("--format", output, "Output: text, json or github (workflow annotations)")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, OutputFormat>{
                {"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {"github", OutputFormat::Github}},
            CLI::ignore_case));

    std::vector<std::string> format_paths;
    bool check_only = false;
    bool write = false;
    CLI::App* format = app.add_subcommand("format", "Print, check or rewrite Kelo files in the canonical layout");
    format->add_option("paths", format_paths, "One file or - (standard input) to print; files and folders with --check or --write");
    CLI::Option* check_flag = format->add_flag("--check", check_only, "List the files whose layout would change; exit 1 if any");
    CLI::Option* write_flag = format->add_flag("--write", write, "Rewrite the files in place");
    // Giving both --check and --write is a parse error; giving neither selects Print.
    check_flag->excludes(write_flag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : USAGE_ERROR;
    }

    // The parser and the formatter read the setting from the environment, as
    // they do in the server; set it before any worker starts.
    if (ignore_indent) ::setenv("KELO_IGNORE_INDENT", "1", 1);

    if (check->parsed()) {
        // With no paths, the current folder is searched.
        if (check_paths.empty()) check_paths.emplace_back(".");
        return run_check(check_paths, output);
    }
    // Format gets the same default, so a bare print run names a folder, which run_format refuses.
    if (format_paths.empty()) format_paths.emplace_back(".");
    return run_format(format_paths, check_only ? FormatMode::Check : write ? FormatMode::Write : FormatMode::Print);
}
