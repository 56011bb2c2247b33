#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/jsonrpc/server.h"
#include "kelo_lsp/symbols.h"
#include "kelo_lsp/protocol.h"

namespace kelo::lsp {

inline constexpr std::string_view SERVER_NAME = "kelo-lsp";
inline constexpr std::string_view SERVER_VERSION = "2.1.0";

enum class MessageType : int { Error = 1, Warning = 2, Info = 3, Log = 4 };

// Messages from server to client. The handlers hand each one over and do not
// learn whether it arrived.
class Client {
public:
    virtual ~Client() = default;
    virtual void log_message(MessageType type, const std::string& text) = 0;
    virtual void show_message(MessageType type, const std::string& text) = 0;
    virtual void publish_diagnostics(const std::string& uri, const std::vector<Diagnostic>& diagnostics) = 0;
};

// Keeps each document's published diagnostics in the order of its changes.
// Every stored text gets a ticket; a run publishes only while its ticket is the
// newest for the URI, and the check and the send happen under one lock, so a
// superseded run can never overtake a newer one. Handing out tickets takes
// another lock, so the reader never waits for a slow write to the client.
class PublishGate {
public:
    std::uint64_t advance(const std::string& uri);
    bool is_current(const std::string& uri, std::uint64_t ticket) const;
    // Runs `send` if the ticket is still current; false when it was dropped.
    bool publish_if_current(const std::string& uri, std::uint64_t ticket, const std::function<void()>& send);
    // The document is gone: every earlier ticket is stale; runs `send` in order.
    void close(const std::string& uri, const std::function<void()>& send);

private:
    std::mutex publish_mutex_;
    mutable std::mutex tickets_mutex_;
    std::uint64_t next_ticket_ = 0;
    std::unordered_map<std::string, std::uint64_t> current_;
};

using Spawn = std::function<void(std::function<void()>)>;

// A file:// URI as a local path; nothing for other schemes and remote hosts.
std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri);

// The workspace folders in order, or the root URI when the client sent no
// folder list at all; URIs that are no local paths are skipped.
std::vector<std::filesystem::path> workspace_roots_from(const InitializeParams& params);

// The option `virovaveSourceRoot` if it is a non-blank string, else the
// environment value if non-blank; kept only when it names a directory.
std::optional<std::filesystem::path> source_root_from(const Json& initialization_options,
                                                      const char* environment_value);

Json initialize_result();

// The server state shared by every handler. Each collection has its own lock,
// held only to copy in or out: never while parsing or waiting.
class Backend {
public:
    Backend(Client& client, Spawn spawn);

    Json initialize(const InitializeParams& params);
    void initialized(const NoParams& params);
    Json shutdown(const NoParams& params);

    void did_open(const DidOpenParams& params);
    void did_change(const DidChangeParams& params);
    void did_close(const DocumentParams& params);

    jsonrpc::Result completion(const PositionParams& params);
    Json hover(const PositionParams& params);
    Json definition(const PositionParams& params);
    Json references(const ReferenceParams& params);
    Json prepare_rename(const PositionParams& params);
    Json rename(const RenameParams& params);
    jsonrpc::Result document_symbol(const DocumentParams& params);
    Json workspace_symbol(const WorkspaceSymbolParams& params);
    Json formatting(const DocumentParams& params);

    // Publishes the findings of the document's analysis for this ticket,
    // unless a newer text of the document has been stored meanwhile.
    void publish_parse_and_lint(const std::string& uri, std::uint64_t ticket);

    std::optional<std::string> document_text(const std::string& uri) const;
    // The analysis of the document's current text: made by the first caller
    // that needs it, waited for by the others; null when the document is not open.
    AnalysisPtr analysis(const std::string& uri) const;
    // The same for a request: also null once the request has been cancelled
    // (the analysis of a large text takes long, and its answer is no longer read).
    AnalysisPtr request_analysis(const std::string& uri) const;
    WorkspaceContext workspace_context() const;
    std::vector<std::filesystem::path> workspace_roots() const;
    std::optional<std::filesystem::path> source_root() const;

private:
    // One stored version of a document and, once made, its analysis.
    class Version {
    public:
        Version(std::string uri, std::string text, std::uint64_t ticket)
            : uri_(std::move(uri)), text_(std::move(text)), ticket_(ticket) {}
        const std::string& text() const { return text_; }
        std::uint64_t ticket() const { return ticket_; }
        AnalysisPtr analysis() const;

    private:
        std::string uri_;
        std::string text_;
        std::uint64_t ticket_;
        mutable std::once_flag made_;
        mutable AnalysisPtr analysis_;
    };
    using VersionPtr = std::shared_ptr<const Version>;

    void store(const std::string& uri, std::string text);
    VersionPtr version(const std::string& uri) const;
    void release(VersionPtr version);

    Client& client_;
    Spawn spawn_;
    PublishGate gate_;

    mutable std::shared_mutex documents_mutex_;
    std::unordered_map<std::string, VersionPtr> documents_;

    WorkspaceSymbols workspace_symbols_;

    mutable std::shared_mutex workspace_roots_mutex_;
    std::vector<std::filesystem::path> workspace_roots_;

    // Thread-safe on its own; the pointer never changes.
    const std::shared_ptr<CrateRootCache> crate_root_cache_;

    mutable std::shared_mutex source_root_mutex_;
    std::optional<std::filesystem::path> source_root_;
};

}  // namespace kelo::lsp
