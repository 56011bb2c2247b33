/*
 * Implements the format subcommand and the atomic replacement of a file's contents. run_format
 * first refuses to mix standard input with paths, then gathers files through collect_files and has
 * format_all read and format each one in parallel into its own Outcome slot. It reports every
 * unreadable or unformattable input, and only then acts by mode: it prints one result, lists the
 * changed paths, or rewrites the changed files through replace_file. Standard input skips the file
 * list and goes through print_standard_input, which still formats on a pool worker.
 */
#include "kelo_cli/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "kelo_cli/inputs.h"
#include "kelo_cli/parallel.h"
#include "kelo_fmt/fmt.h"

namespace kelo::cli {

namespace fs = std::filesystem;

namespace {

// A file read and formatted; `formatted` holds the formatter's text, or the
// reason it could not be read or formatted.
struct Outcome {
    std::string path;
    // Left empty when the file could not be read, because the text is moved in only after
    // formatting; Check and Write compare it only for outcomes whose formatting succeeded.
    std::string original;
    std::expected<std::string, std::string> formatted;
};

// The formatter recurses as deep as the text nests, so even one file is
// formatted on a worker with the large stack.
std::vector<Outcome> format_all(const std::vector<fs::path>& files) {
    // Sized up front so that each job writes only its own element and no job resizes the vector
    // while others run.
    std::vector<Outcome> outcomes(files.size());
    run_parallel(
        files.size(),
        [&](std::size_t i) {
            Outcome& outcome = outcomes[i];
            outcome.path = files[i].generic_string();
            auto text = read_source(files[i]);
            if (!text) {
                outcome.formatted = std::unexpected(std::move(text.error()));
                return;
            }
            outcome.formatted = fmt::format_source(*text);
            // The formatter's own reason gets a prefix, so the message tells which stage failed.
            if (!outcome.formatted) outcome.formatted = std::unexpected("cannot format: " + outcome.formatted.error());
            // Moved only after format_source has finished reading from *text.
            outcome.original = std::move(*text);
        },
        "formatted");
    return outcomes;
}

// The %.*s conversion with an int length prints a string_view, which need not end in a NUL byte.
void complain(std::string_view path, std::string_view message) {
    std::fprintf(stderr, "kelo: %.*s: %.*s\n", static_cast<int>(path.size()), path.data(), static_cast<int>(message.size()),
                 message.data());
}

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once so that each printed text or path reaches stdout before any later message on
    // stderr.
    std::fflush(stdout);
}

int print_standard_input() {
    auto text = read_standard_input();
    if (!text) {
        complain("<stdin>", text.error());
        return 2;
    }
    // Starts as an error, so the result counts as formatted only once the job has assigned it.
    std::expected<std::string, std::string> formatted = std::unexpected("");
    // A single job, run through the pool only to get the worker's large stack, for the reason
    // given above format_all.
    run_parallel(1, [&](std::size_t) { formatted = fmt::format_source(*text); }, "formatted");
    if (!formatted) {
        complain("<stdin>", "cannot format: " + formatted.error());
        return 2;
    }
    print(*formatted);
    return 0;
}

}  // namespace

std::expected<void, std::string> replace_file(const fs::path& named, std::string_view contents) {
    // A symbolic link stays a link: its target is what gets replaced.
    std::error_code error;
    // canonical resolves the whole chain, so a link to a link still replaces the final file.
    const fs::path path = fs::is_symlink(named, error) ? fs::canonical(named, error) : named;
    if (error) return std::unexpected(error.message());
    // The original's owner and mode are read before anything is written, so a file that cannot be
    // stat-ed is left untouched.
    struct stat original {};
    if (::stat(path.c_str(), &original) != 0) return std::unexpected(std::strerror(errno));
    // The temporary file sits in the same folder, so rename stays within one file system, and the
    // leading dot hides it from ordinary listings; mkstemp replaces the six X's with a unique
    // suffix.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::unexpected(std::string("cannot create a temporary file: ") + std::strerror(errno));
    // The message is built before close and unlink run, so the errno it reports is the one from
    // the call that failed.
    const auto fail = [&](const char* what) {
        const std::string message = std::string(what) + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(message);
    };
    // write may accept fewer bytes than asked, so the loop resumes from the rest, and it retries a
    // call that a signal interrupted.
    for (std::string_view rest = contents; !rest.empty();) {
        const ssize_t put = ::write(fd, rest.data(), rest.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
    // Owner first: changing it may clear the set-id bits that fchmod then restores.
    // Only a privileged user can give a file away; others keep their own.
    if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) return fail("cannot set the owner");
    // The mask 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
    if (::fchmod(fd, original.st_mode & 07777) != 0) return fail("cannot set permissions");
    // Flushing to disk before the rename means the name never points at a file whose data is still
    // unwritten.
    if (::fsync(fd) != 0) return fail("cannot write");
    // close can report a deferred write error, so its failure also discards the temporary file.
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::string("cannot write: ") + std::strerror(errno));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Built before unlink runs, for the same reason as in fail.
        const std::string message = std::string("cannot replace the file: ") + std::strerror(errno);
        ::unlink(temporary.c_str());
        return std::unexpected(message);
    }
    return {};
}

int run_format(const std::vector<std::string>& paths, FormatMode mode) {
    // A "-" anywhere in the list selects standard input.
    const bool from_stdin = std::ranges::find(paths, "-") != paths.end();
    if (from_stdin && paths.size() > 1) {
        std::fputs("kelo: - (standard input) cannot be combined with other paths\n", stderr);
        return 2;
    }
    if (from_stdin) {
        if (mode == FormatMode::Print) return print_standard_input();
        complain("-", "standard input can only be printed, not checked or written");
        return 2;
    }
    FileList inputs = collect_files(paths);
    // Print needs exactly one file that was named directly. The default "." is a folder, so a bare
    // `kelo format` is refused here even when that folder holds a single .kelo file. The test is
    // skipped when inputs already failed, so that those errors are reported instead.
    if (mode == FormatMode::Print && inputs.errors.empty() && (inputs.files.size() != 1 || fs::is_directory(paths.front()))) {
        std::fputs("kelo: printing formatted text takes one file or -; use --check or --write for several\n", stderr);
        return 2;
    }
    // Every file is read and formatted before anything is reported or written, which is what lets
    // Write refuse the whole batch.
    std::vector<Outcome> outcomes = format_all(inputs.files);

    bool refused = !inputs.errors.empty();
    for (const InputError& error : inputs.errors) complain(error.path, error.message);
    for (const Outcome& outcome : outcomes) {
        if (outcome.formatted) continue;
        refused = true;
        complain(outcome.path, outcome.formatted.error());
    }

    switch (mode) {
        case FormatMode::Print:
            // With no refused input, the check above has already ensured exactly one outcome, so
            // front() exists.
            if (refused) return 2;
            print(*outcomes.front().formatted);
            return 0;
        case FormatMode::Check: {
            bool changes = false;
            std::string listed;
            for (const Outcome& outcome : outcomes) {
                if (!outcome.formatted || *outcome.formatted == outcome.original) continue;
                changes = true;
                listed += outcome.path + "\n";
            }
            print(listed);
            // A refused input outranks changes: when there are both, the status is 2, though the
            // changed files are still listed.
            return refused ? 2 : changes ? 1 : 0;
        }
        case FormatMode::Write: {
            if (refused) {
                std::fputs("kelo: no file was written\n", stderr);
                return 2;
            }
            // A failed replacement does not stop the others; it only turns the status to 2.
            int status = 0;
            for (const Outcome& outcome : outcomes) {
                // Unchanged files are not rewritten, so their modification times stay as they
                // were.
                if (*outcome.formatted == outcome.original) continue;
                if (auto written = replace_file(outcome.path, *outcome.formatted); !written) {
                    complain(outcome.path, written.error());
                    status = 2;
                    continue;
                }
                print(outcome.path + "\n");
            }
            return status;
        }
    }
    // Reached only for a mode value outside the enumeration.
    return 2;
}

}  // namespace kelo::cli
