/*
 * Runs the check command: run_check gathers input files, analyzes each in parallel through the
 * same document analysis the language server uses, and renders the findings as plain text, GitHub
 * Actions annotations or JSON on stdout. Per-file results land in slots indexed like the input
 * list, so reports keep input order whichever worker finishes first. render_reports depends only
 * on the report list, so it can format reports built elsewhere. The exit status is 2 when any
 * input could not be gathered or read, otherwise 1 when any error-level finding exists, else 0.
 */
#include "kelo_cli/check.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "kelo_cli/inputs.h"
#include "kelo_cli/parallel.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/json_text.h"

namespace kelo::cli {

namespace {

using lsp::Diagnostic;
using lsp::Severity;

const char* severity_name(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Information: return "info";
        case Severity::Hint: return "hint";
    }
    // Reached only for a value outside the four named severities, which is then printed as an
    // error.
    return "error";
}

// The workflow command of a GitHub Actions annotation; it has no hint level.
const char* github_command(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Information:
        case Severity::Hint: return "notice";
    }
    return "error";
}

// Percent and line breaks are encoded everywhere; colon and comma only when property is set, since
// they separate properties: a path a:b,c becomes a%3Ab%2Cc, while a message a:b stays as is.
std::string github_escape(std::string_view text, bool property) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Encoding percent too keeps a literal %0A in the text from being read back as a
            // newline: it becomes %250A.
            case '%': out += "%25"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case ':': out += property ? "%3A" : ":"; break;
            case ',': out += property ? "%2C" : ","; break;
            default: out += c;
        }
    }
    return out;
}

struct Counts {
    // Indexed by severity value minus one, relying on the values running 1 to 4 as Error, Warning,
    // Information, Hint, as in the Language Server Protocol; index 0 is errors.
    std::size_t by_severity[4] = {};
    std::size_t errors() const { return by_severity[0]; }
};

Counts count(const std::vector<FileReport>& reports) {
    Counts counts;
    for (const FileReport& report : reports)
        for (const Diagnostic& d : report.diagnostics) ++counts.by_severity[static_cast<int>(d.severity) - 1];
    return counts;
}

std::string counted(std::size_t n, std::string_view noun) {
    // Adds an s to every count but one: 0 errors, 2 warnings, 1 hint.
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string summary_line(std::size_t files, const Counts& counts) {
    std::string line = counted(files, "file") + " checked: " + counted(counts.by_severity[0], "error") + ", " +
                       counted(counts.by_severity[1], "warning") + ", ";
    // Info appears only when nonzero, the other counts always: 3 files with one error give 3 files
    // checked: 1 error, 0 warnings, 0 hints.
    if (counts.by_severity[2] > 0) line += counted(counts.by_severity[2], "info") + ", ";
    return line + counted(counts.by_severity[3], "hint") + "\n";
}

std::string position(std::uint32_t line, std::uint32_t character) {
    // Widens to 64 bits before adding one, so a 32-bit maximum does not wrap to 0 when turning
    // zero-based positions into one-based ones.
    return std::to_string(std::uint64_t{line} + 1) + ":" + std::to_string(std::uint64_t{character} + 1);
}

void append_text(std::string& out, const FileReport& report) {
    for (const Diagnostic& d : report.diagnostics) {
        out += report.path + ":" + position(d.range.start.line, d.range.start.character) + ": " + severity_name(d.severity);
        if (d.code) out += "[" + *d.code + "]";
        out += " " + d.message + "\n";
    }
}

void append_github(std::string& out, const FileReport& report) {
    for (const Diagnostic& d : report.diagnostics) {
        out += "::";
        out += github_command(d.severity);
        out += " file=" + github_escape(report.path, true);
        out += ",line=" + std::to_string(std::uint64_t{d.range.start.line} + 1);
        out += ",col=" + std::to_string(std::uint64_t{d.range.start.character} + 1);
        out += ",endLine=" + std::to_string(std::uint64_t{d.range.end.line} + 1);
        out += ",endColumn=" + std::to_string(std::uint64_t{d.range.end.character} + 1);
        // Findings without a code take kelo as their title.
        out += ",title=" + github_escape(d.code.value_or("kelo"), true);
        out += "::" + github_escape(d.message, false) + "\n";
    }
}

void append_json_number(std::string& out, std::string_view key, std::uint64_t value) {
    out += ",\"";
    out += key;
    out += "\":" + std::to_string(value);
}

void append_json(std::string& out, const FileReport& report, bool& first) {
    for (const Diagnostic& d : report.diagnostics) {
        // first is shared across all reports, so commas go only between objects, and a run with no
        // findings leaves it true for the caller.
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"path\":";
        lsp::append_json_string(out, report.path);
        append_json_number(out, "line", std::uint64_t{d.range.start.line} + 1);
        append_json_number(out, "column", std::uint64_t{d.range.start.character} + 1);
        append_json_number(out, "endLine", std::uint64_t{d.range.end.line} + 1);
        append_json_number(out, "endColumn", std::uint64_t{d.range.end.character} + 1);
        out += ",\"severity\":\"";
        out += severity_name(d.severity);
        out += "\",\"code\":";
        if (d.code) {
            lsp::append_json_string(out, *d.code);
        } else {
            out += "null";
        }
        out += ",\"message\":";
        lsp::append_json_string(out, d.message);
        out += '}';
    }
}

}  // namespace

std::vector<Diagnostic> check_text(std::string path, std::string text) {
    const lsp::AnalysisPtr doc = lsp::analyze_document(std::move(path), std::move(text));
    return lsp::collect_diagnostics(*doc);
}

std::string render_reports(const std::vector<FileReport>& reports, OutputFormat format) {
    std::string out;
    const Counts counts = count(reports);
    switch (format) {
        case OutputFormat::Text:
            for (const FileReport& report : reports) append_text(out, report);
            out += summary_line(reports.size(), counts);
            break;
        case OutputFormat::Github:
            for (const FileReport& report : reports) append_github(out, report);
            out += summary_line(reports.size(), counts);
            break;
        case OutputFormat::Json: {
            out += "{\"files\":" + std::to_string(reports.size());
            append_json_number(out, "errors", counts.by_severity[0]);
            append_json_number(out, "warnings", counts.by_severity[1]);
            append_json_number(out, "infos", counts.by_severity[2]);
            append_json_number(out, "hints", counts.by_severity[3]);
            out += ",\"diagnostics\":[";
            bool first = true;
            for (const FileReport& report : reports) append_json(out, report, first);
            // With no findings the array closes as []; otherwise the bracket goes on its own line
            // after the last object.
            out += first ? "]}\n" : "\n]}\n";
            break;
        }
    }
    return out;
}

int run_check(const std::vector<std::string>& paths, OutputFormat format) {
    FileList inputs = collect_files(paths);
    // Each worker writes only the slot at its own index, so no two workers touch one slot and
    // results keep input order.
    std::vector<std::optional<FileReport>> slots(inputs.files.size());
    std::vector<std::optional<InputError>> failures(inputs.files.size());
    run_parallel(
        inputs.files.size(),
        [&](std::size_t i) {
            std::string path = inputs.files[i].generic_string();
            auto text = read_source(inputs.files[i]);
            if (!text) {
                failures[i] = InputError{std::move(path), std::move(text.error())};
                return;
            }
            // path is copied, not moved, because the report below still needs it.
            std::vector<Diagnostic> diagnostics = check_text(path, std::move(*text));
            // Read top to bottom; findings at one place keep the server's order.
            std::ranges::stable_sort(diagnostics, {}, [](const Diagnostic& d) {
                return std::pair(d.range.start.line, d.range.start.character);
            });
            slots[i] = FileReport{std::move(path), std::move(diagnostics)};
        },
        "checked");

    std::vector<FileReport> reports;
    for (auto& slot : slots)
        if (slot) reports.push_back(std::move(*slot));
    for (auto& failure : failures)
        if (failure) inputs.errors.push_back(std::move(*failure));

    const std::string out = render_reports(reports, format);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushing before the messages go to stderr keeps the report ahead of them when both streams
    // reach one terminal.
    std::fflush(stdout);
    for (const InputError& error : inputs.errors) std::fprintf(stderr, "kelo: %s: %s\n", error.path.c_str(), error.message.c_str());
    // Input errors take precedence: even with error findings in readable files, a failed input
    // returns 2.
    if (!inputs.errors.empty()) return 2;
    return count(reports).errors() > 0 ? 1 : 0;
}

}  // namespace kelo::cli
