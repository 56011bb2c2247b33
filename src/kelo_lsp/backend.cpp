/*
 * Implements the language server's handlers on top of immutable per-document versions. Each open
 * or change stores a Version under a new PublishGate ticket and queues a worker that analyses it
 * and publishes diagnostics only while that ticket is still the newest for its URI. Request
 * handlers take the current version's analysis, built once and shared with the worker through
 * call_once, and answer null for an unknown document or a cancelled request. Workspace roots and
 * the source root are set in initialize and read under shared locks.
 */
#include "kelo_lsp/backend.h"

#include <malloc.h>
#include <uriparser/Uri.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "kelo_lsp/completion.h"
#include "kelo_lsp/definition.h"
#include "kelo_lsp/hover.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_lsp/jsonrpc/server.h"
#include "kelo_lsp/references.h"
#include "kelo_lsp/symbols.h"
#include "kelo_text/utf8.h"

namespace kelo::lsp {

namespace {

// Strips leading and trailing ASCII whitespace; an all-whitespace input returns early, so the
// last-index search below never yields npos.
std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const std::size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool is_directory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri) {
    constexpr std::string_view local = "file:///";
    constexpr std::string_view localhost = "file://localhost/";
    const auto starts = [&](std::string_view prefix) {
        if (uri.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(uri[i])) != prefix[i]) return false;
        }
        return true;
    };
    std::string normalized;
    if (starts(local)) {
        normalized = "file:///" + std::string(uri.substr(local.size()));
    } else if (starts(localhost)) {
        normalized = "file:///" + std::string(uri.substr(localhost.size()));
    } else {
        return std::nullopt;
    }
    std::string buffer(normalized.size() + 1, '\0');
    if (uriUriStringToUnixFilenameA(normalized.c_str(), buffer.data()) != URI_SUCCESS) return std::nullopt;
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    if (buffer.empty()) return std::nullopt;
    return std::filesystem::path(buffer);
}

std::vector<std::filesystem::path> workspace_roots_from(const InitializeParams& params) {
    std::vector<std::filesystem::path> roots;
    // A present folder list wins even when empty, in which case rootUri is ignored and no roots
    // come back; URIs that are not local files are dropped.
    if (!params.workspace_folder_uris) {
        if (params.root_uri) {
            if (auto path = file_uri_to_path(*params.root_uri)) roots.push_back(std::move(*path));
        }
        return roots;
    }
    for (const std::string& uri : *params.workspace_folder_uris) {
        if (auto path = file_uri_to_path(uri)) roots.push_back(std::move(*path));
    }
    return roots;
}

std::optional<std::filesystem::path> source_root_from(const Json& options, const char* environment_value) {
    std::optional<std::string> candidate;
    // The initialization option is tried first; the environment value is read only when the option
    // is missing, not a string, or blank after trimming.
    if (options.is_object()) {
        const auto it = options.find("virovaveSourceRoot");
        if (it != options.end() && it->is_string()) {
            const std::string_view trimmed = trim(it->get_ref<const std::string&>());
            if (!trimmed.empty()) candidate = std::string(trimmed);
        }
    }
    if (!candidate && environment_value != nullptr && text::is_valid_utf8(environment_value)) {
        const std::string_view trimmed = trim(environment_value);
        if (!trimmed.empty()) candidate = std::string(trimmed);
    }
    // A candidate that is not an existing directory gives nullopt without falling back, so a bad
    // option hides a usable environment value.
    if (!candidate || !is_directory(*candidate)) return std::nullopt;
    return std::filesystem::path(*candidate);
}

Json initialize_result() {
    // Sync kind 1 is full-document sync in the LSP, so each change notification carries the whole
    // text, which did_change relies on.
    return Json{
        {"capabilities",
         {
             {"textDocumentSync", 1},
             {"hoverProvider", true},
             {"completionProvider", {{"triggerCharacters", {"."}}}},
             {"definitionProvider", true},
             {"referencesProvider", true},
             {"documentSymbolProvider", true},
             {"workspaceSymbolProvider", true},
             {"documentFormattingProvider", true},
             {"renameProvider", {{"prepareProvider", true}}},
         }},
        {"serverInfo", {{"name", SERVER_NAME}, {"version", SERVER_VERSION}}},
    };
}

std::uint64_t PublishGate::advance(const std::string& uri) {
    std::lock_guard lock(tickets_mutex_);
    // Tickets come from one counter shared by all URIs, so each is unique and later than any
    // issued before; the URI's entry is overwritten with it.
    return current_[uri] = ++next_ticket_;
}

bool PublishGate::is_current(const std::string& uri, std::uint64_t ticket) const {
    std::lock_guard lock(tickets_mutex_);
    const auto it = current_.find(uri);
    return it != current_.end() && it->second == ticket;
}

bool PublishGate::publish_if_current(const std::string& uri, std::uint64_t ticket, const std::function<void()>& send) {
    // Holding publish_mutex_ across the check and the send keeps close from clearing diagnostics
    // between them, so an outdated result cannot land after the clear.
    std::lock_guard lock(publish_mutex_);
    if (!is_current(uri, ticket)) return false;
    send();
    return true;
}

void PublishGate::close(const std::string& uri, const std::function<void()>& send) {
    // Locks are taken publish then tickets, the same order publish_if_current takes through
    // is_current. Erasing the entry makes every outstanding ticket for the URI stale before the
    // empty diagnostics go out.
    std::lock_guard lock(publish_mutex_);
    {
        std::lock_guard tickets(tickets_mutex_);
        current_.erase(uri);
    }
    send();
}

Backend::Backend(Client& client, Spawn spawn)
    : client_(client), spawn_(std::move(spawn)), crate_root_cache_(std::make_shared<CrateRootCache>()) {}

Json Backend::initialize(const InitializeParams& params) {
    std::unique_lock roots_lock(workspace_roots_mutex_);
    workspace_roots_ = workspace_roots_from(params);
    {
        std::unique_lock source_lock(source_root_mutex_);
        source_root_ = source_root_from(params.initialization_options, std::getenv("VIROVAVE_SOURCE_ROOT"));
    }
    return initialize_result();
}

void Backend::initialized(const NoParams&) { client_.log_message(MessageType::Info, "kelo-lsp ready"); }

Json Backend::shutdown(const NoParams&) { return nullptr; }

AnalysisPtr Backend::Version::analysis() const {
    // The first caller makes it; a caller arriving meanwhile waits for that one.
    std::call_once(made_, [this] { analysis_ = analyze_document(uri_, text_); });
    return analysis_;
}

void Backend::store(const std::string& uri, std::string text) {
    // The ticket is issued before the new version becomes visible, so a worker holding an older
    // ticket already fails the gate check.
    const std::uint64_t ticket = gate_.advance(uri);
    VersionPtr replaced = std::make_shared<const Version>(uri, std::move(text), ticket);
    {
        std::unique_lock lock(documents_mutex_);
        // Swapping leaves the previous version, or null on a first open, in replaced so that it is
        // freed on the worker rather than this thread.
        documents_[uri].swap(replaced);
    }
    // The old version is dropped on the worker before the new one is
    // analysed, and its pages handed back (they sit in the heap arena of the
    // thread that built it, which this thread's allocations would not reuse),
    // so that two trees of a large document are not held at once.
    spawn_([this, uri, ticket, replaced = std::move(replaced)]() mutable {
        if (replaced) {
            replaced.reset();
            malloc_trim(0);
        }
        publish_parse_and_lint(uri, ticket);
    });
}

void Backend::did_open(const DidOpenParams& params) { store(params.uri, params.text); }

void Backend::did_change(const DidChangeParams& params) {
    // A change without full text stores nothing, leaving the previous version and its diagnostics
    // in place.
    if (params.text) store(params.uri, *params.text);
}

// Freeing a large tree takes a good part of its parse time: a worker does it,
// never the thread that reads the next message. The pool hands the pages back
// once its queue drains.
void Backend::release(VersionPtr version) {
    if (version) spawn_([version = std::move(version)]() mutable { version.reset(); });
}

void Backend::did_close(const DocumentParams& params) {
    // The version is moved out under the lock and freed on a worker, so the map lock is never held
    // while a tree is destroyed.
    VersionPtr closed;
    {
        std::unique_lock lock(documents_mutex_);
        if (const auto it = documents_.find(params.uri); it != documents_.end()) {
            closed = std::move(it->second);
            documents_.erase(it);
        }
    }
    release(std::move(closed));
    // Closing through the gate drops the URI's current ticket, so a worker still queued for it
    // publishes nothing afterward.
    gate_.close(params.uri, [&] { client_.publish_diagnostics(params.uri, {}); });
}

void Backend::publish_parse_and_lint(const std::string& uri, std::uint64_t ticket) {
    // A burst of changes queues many runs; only the newest one's result is shown.
    if (!gate_.is_current(uri, ticket)) return;
    {
        // This block ends before malloc_trim so that the version, analysis and diagnostics held
        // here are already released when pages are trimmed.
        const VersionPtr current = version(uri);
        // Both the gate and the stored version are checked: by the time this worker runs the map
        // may hold a newer version or none.
        if (!current || current->ticket() != ticket) return;
        const AnalysisPtr doc = current->analysis();
        const std::vector<Diagnostic> diagnostics =
            collect_diagnostics(*doc, [&] { return gate_.is_current(uri, ticket); });
        gate_.publish_if_current(uri, ticket, [&] { client_.publish_diagnostics(uri, diagnostics); });
    }
    // Hand freed pages back, or every worker thread's heap arena keeps the
    // size of the largest tree it ever built.
    malloc_trim(0);
}

Backend::VersionPtr Backend::version(const std::string& uri) const {
    // Returns a copy of the stored pointer, so the version outlives a concurrent store or close
    // that replaces the map entry.
    std::shared_lock lock(documents_mutex_);
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return nullptr;
    return it->second;
}

AnalysisPtr Backend::analysis(const std::string& uri) const {
    const VersionPtr current = version(uri);
    return current ? current->analysis() : nullptr;
}

AnalysisPtr Backend::request_analysis(const std::string& uri) const {
    // Cancellation is checked before and after fetching the analysis, which may be built here on
    // first use, so a cancelled request returns null either way.
    if (jsonrpc::current_request_cancelled()) return nullptr;
    AnalysisPtr doc = analysis(uri);
    return jsonrpc::current_request_cancelled() ? nullptr : doc;
}

WorkspaceContext Backend::workspace_context() const {
    return WorkspaceContext{workspace_roots(), source_root(), crate_root_cache_};
}

std::optional<std::string> Backend::document_text(const std::string& uri) const {
    const VersionPtr current = version(uri);
    if (!current) return std::nullopt;
    return current->text();
}

std::vector<std::filesystem::path> Backend::workspace_roots() const {
    std::shared_lock lock(workspace_roots_mutex_);
    return workspace_roots_;
}

std::optional<std::filesystem::path> Backend::source_root() const {
    std::shared_lock lock(source_root_mutex_);
    return source_root_;
}

jsonrpc::Result Backend::completion(const PositionParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    if (!doc) return Json(nullptr);
    return completion_response(*doc, params.position);
}

Json Backend::hover(const PositionParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    return doc ? hover_response(*doc, params.position, workspace_context()) : Json(nullptr);
}

Json Backend::definition(const PositionParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    return doc ? definition_response(*doc, params.position, workspace_context()) : Json(nullptr);
}

Json Backend::references(const ReferenceParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    return doc ? references_response(*doc, params.position) : Json(nullptr);
}

Json Backend::prepare_rename(const PositionParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    return doc ? prepare_rename_response(*doc, params.position) : Json(nullptr);
}

Json Backend::rename(const RenameParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    return doc ? rename_response(*doc, params.position, params.new_name) : Json(nullptr);
}

jsonrpc::Result Backend::document_symbol(const DocumentParams& params) {
    const AnalysisPtr doc = request_analysis(params.uri);
    if (!doc) return Json(nullptr);
    return document_symbol_response(*doc);
}

Json Backend::workspace_symbol(const WorkspaceSymbolParams& params) {
    // Needs no open document: it searches the workspace roots and passes the cancellation check
    // function itself, not its current result.
    return workspace_symbols_.search(workspace_roots(), params.query, jsonrpc::current_request_cancelled);
}

}  // namespace kelo::lsp
