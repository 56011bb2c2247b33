/*
 * Turns command-line paths into a sorted, duplicate-free list of files plus a list of errors, and
 * reads source text, refusing binary content and ill-formed UTF-8. collect_files stats each named
 * path and hands folders to walk, which searches them with an explicit stack instead of recursion.
 * read_source and read_standard_input share read_descriptor for the raw bytes and checked for
 * validation, so a file and standard input are refused for the same reasons.
 */
#include "kelo_cli/inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "kelo_text/utf8.h"

namespace kelo::cli {

namespace fs = std::filesystem;

namespace {

// The generic form always separates with '/', whatever the platform's own separator.
std::string shown(const fs::path& path) { return path.generic_string(); }

// Reads 64 KiB at a time until read returns 0 at the end of input, retrying calls that a signal
// interrupted.
std::expected<std::string, std::string> read_descriptor(int fd) {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::strerror(errno));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// A read failure passes through unchanged; only text that was actually read gets validated.
std::expected<std::string, std::string> checked(std::expected<std::string, std::string> text) {
    if (!text) return text;
    if (auto valid = validate_source(*text); !valid) return std::unexpected(valid.error());
    return text;
}

void walk(const fs::path& root, FileList& out) {
    // The counts before the walk tell whether this root added anything, since out may already hold
    // results from earlier paths.
    const std::size_t files_before = out.files.size();
    const std::size_t errors_before = out.errors.size();
    // An explicit stack: folders nest as deep as the file system allows.
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error);
        // An error from opening or advancing the iterator ends this folder's listing; it is
        // recorded below, and the remaining folders are still walked.
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            const fs::directory_entry& entry = *it;
            std::error_code kind_error;
            // Links to folders are not followed, which also keeps a cycle of links from being
            // walked forever; a link to a .kelo file still passes, because is_regular_file follows
            // the link.
            if (entry.is_symlink(kind_error) && entry.is_directory(kind_error)) continue;
            if (entry.is_directory(kind_error)) {
                if (!skipped_folder(entry.path().filename().string())) pending.push_back(entry.path());
            } else if (entry.path().extension() == ".kelo" && entry.is_regular_file(kind_error)) {
                out.files.push_back(entry.path().lexically_normal());
            }
        }
        if (error) out.errors.push_back({shown(folder.lexically_normal()), error.message()});
    }
    // A folder that yields neither a file nor an error, an empty one for instance, is itself
    // reported as an error.
    if (out.files.size() == files_before && out.errors.size() == errors_before) out.errors.push_back({shown(root), "no .kelo files found"});
}

}  // namespace

bool skipped_folder(std::string_view name) {
    // These are prefix matches, so build, build-debug and targets are all skipped.
    return name == "node_modules" || name == ".git" || name.starts_with("build") || name.starts_with("target");
}

FileList collect_files(const std::vector<std::string>& paths) {
    FileList out;
    for (const std::string& named : paths) {
        const fs::path path(named);
        std::error_code error;
        // status follows links, so a named link to a folder is walked, even though links met
        // during a walk are not.
        const fs::file_status status = fs::status(path, error);
        if (error) {
            out.errors.push_back({named, error.message()});
        } else if (fs::is_directory(status)) {
            walk(path, out);
        } else {
            // A named path that is not a folder is taken whatever its extension.
            out.files.push_back(path.lexically_normal());
        }
    }
    // Sorting after lexically_normal lets unique drop repeats: "./a.kelo" and "a.kelo" both become
    // "a.kelo". Errors stay in the order they were found.
    std::sort(out.files.begin(), out.files.end());
    out.files.erase(std::unique(out.files.begin(), out.files.end()), out.files.end());
    return out;
}

std::expected<void, std::string> validate_source(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::unexpected("binary file (contains NUL bytes)");
    if (text::is_valid_utf8(text)) return {};
    // A newline is never part of a multi-byte sequence, so the first bad line
    // is the first line that is not valid on its own.
    std::size_t line = 1;
    for (std::size_t start = 0; start <= text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (!text::is_valid_utf8(text.substr(start, end - start))) break;
        start = end + 1;
    }
    return std::unexpected("not valid UTF-8 (line " + std::to_string(line) + ")");
}

std::expected<std::string, std::string> read_source(const fs::path& path) {
    // O_CLOEXEC keeps the descriptor from leaking into any program started while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::strerror(errno));
    auto text = read_descriptor(fd);
    ::close(fd);
    return checked(std::move(text));
}

std::expected<std::string, std::string> read_standard_input() { return checked(read_descriptor(STDIN_FILENO)); }

}  // namespace kelo::cli
