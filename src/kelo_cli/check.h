#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelo_lsp/diagnostics.h"

namespace kelo::cli {

enum class OutputFormat { Text, Json, Github };

// The findings of one file, in the order the server publishes them.
struct FileReport {
    std::string path;
    std::vector<lsp::Diagnostic> diagnostics;
};

// Exactly what the language server publishes for this text.
std::vector<lsp::Diagnostic> check_text(std::string path, std::string text);

// The reports of every file written in one format. Lines and columns are
// counted from 1, as editors show them.
std::string render_reports(const std::vector<FileReport>& reports, OutputFormat format);

// `kelo check`: 0 when no finding is an error, 1 when one is, 2 when an input
// could not be read (the other files are still checked and reported).
int run_check(const std::vector<std::string>& paths, OutputFormat format);

}  // namespace kelo::cli
