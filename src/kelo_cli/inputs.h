#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::cli {

// A file or folder that could not be used, with the reason, ready to print as
// "kelo: {path}: {message}".
struct InputError {
    std::string path;
    std::string message;
};

// The files to work on: every path named that is not a folder, and the `.kelo`
// files found under each folder named. Sorted by path, each once.
struct FileList {
    std::vector<std::filesystem::path> files;
    std::vector<InputError> errors;
};

FileList collect_files(const std::vector<std::string>& paths);

// Folders a walk does not enter: dependencies, version control and build
// output. A folder named on the command line is walked whatever its name.
bool skipped_folder(std::string_view name);

// The text of a file, or why it cannot be used: unreadable, binary, or not UTF-8.
std::expected<std::string, std::string> read_source(const std::filesystem::path& path);
// The same checks for text read from standard input.
std::expected<std::string, std::string> read_standard_input();

// Why a text is not Kelo source at all (a NUL byte, ill-formed UTF-8), or nothing.
std::expected<void, std::string> validate_source(std::string_view text);

}  // namespace kelo::cli
