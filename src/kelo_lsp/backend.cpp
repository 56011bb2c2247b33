#include "kelo_lsp/backend.h"

#include <malloc.h>
#include <uriparser/Uri.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "kelo_parser/parser.h"

namespace kelo::lsp {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const std::size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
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
    if (options.is_object()) {
        const auto it = options.find("virovaveSourceRoot");
        if (it != options.end() && it->is_string()) {
            const std::string_view trimmed = trim(it->get_ref<const std::string&>());
            if (!trimmed.empty()) candidate = std::string(trimmed);
        }
    }
    if (!candidate && environment_value != nullptr && valid_utf8(environment_value)) {
        const std::string_view trimmed = trim(environment_value);
        if (!trimmed.empty()) candidate = std::string(trimmed);
    }
    if (!candidate || !is_directory(*candidate)) return std::nullopt;
    return std::filesystem::path(*candidate);
}

Json initialize_result() {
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
    return current_[uri] = ++next_ticket_;
}

bool PublishGate::is_current(const std::string& uri, std::uint64_t ticket) const {
    std::lock_guard lock(tickets_mutex_);
    const auto it = current_.find(uri);
    return it != current_.end() && it->second == ticket;
}

bool PublishGate::publish_if_current(const std::string& uri, std::uint64_t ticket, const std::function<void()>& send) {
    std::lock_guard lock(publish_mutex_);
    if (!is_current(uri, ticket)) return false;
    send();
    return true;
}

void PublishGate::close(const std::string& uri, const std::function<void()>& send) {
    std::lock_guard lock(publish_mutex_);
    {
        std::lock_guard tickets(tickets_mutex_);
        current_.erase(uri);
    }
    send();
}

Backend::Backend(Client& client, Spawn spawn) : client_(client), spawn_(std::move(spawn)) {}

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

void Backend::store(const std::string& uri, std::string text) {
    {
        std::unique_lock lock(documents_mutex_);
        documents_[uri] = text;
    }
    const std::uint64_t ticket = gate_.advance(uri);
    spawn_([this, uri, text = std::move(text), ticket] { publish_parse_and_lint(uri, text, ticket); });
}

void Backend::did_open(const DidOpenParams& params) { store(params.uri, params.text); }

void Backend::did_change(const DidChangeParams& params) {
    if (params.text) store(params.uri, *params.text);
}

void Backend::did_close(const DocumentParams& params) {
    {
        std::unique_lock lock(documents_mutex_);
        documents_.erase(params.uri);
    }
    gate_.close(params.uri, [&] { client_.publish_diagnostics(params.uri, {}); });
}

void Backend::publish_parse_and_lint(const std::string& uri, const std::string& text, std::uint64_t ticket) {
    // A burst of changes queues many runs; only the newest one's result is shown.
    if (!gate_.is_current(uri, ticket)) return;
    {
        // The tree is dropped only after publishing: freeing a large one takes a
        // good part of its parse time and the client need not wait for it.
        const auto parsed = parser::parse(text);
        const std::vector<Diagnostic> diagnostics =
            collect_diagnostics(parsed, text, [&] { return gate_.is_current(uri, ticket); });
        gate_.publish_if_current(uri, ticket, [&] { client_.publish_diagnostics(uri, diagnostics); });
    }
    // Hand the tree's pages back, or every worker thread's heap arena keeps the
    // size of the largest tree it ever built.
    malloc_trim(0);
}

std::optional<std::string> Backend::document_text(const std::string& uri) const {
    std::shared_lock lock(documents_mutex_);
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::filesystem::path> Backend::workspace_roots() const {
    std::shared_lock lock(workspace_roots_mutex_);
    return workspace_roots_;
}

std::optional<std::filesystem::path> Backend::source_root() const {
    std::shared_lock lock(source_root_mutex_);
    return source_root_;
}

// Routed so that clients get an answer; the features arrive later.
Json Backend::completion(const PositionParams&) { return nullptr; }
Json Backend::hover(const PositionParams&) { return nullptr; }
Json Backend::definition(const PositionParams&) { return nullptr; }
Json Backend::references(const ReferenceParams&) { return nullptr; }
Json Backend::prepare_rename(const PositionParams&) { return nullptr; }
Json Backend::rename(const RenameParams&) { return nullptr; }
Json Backend::document_symbol(const DocumentParams&) { return nullptr; }
Json Backend::workspace_symbol(const WorkspaceSymbolParams&) { return nullptr; }

}  // namespace kelo::lsp
