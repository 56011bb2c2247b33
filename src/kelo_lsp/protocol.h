#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The parameters of the handled methods as typed values. Decoding happens in one
// place (the dispatch table); a shape that does not fit answers "Invalid params".
namespace kelo::lsp {

using Json = nlohmann::json;

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
};

struct InitializeParams {
    // Absent when the client sent no list (or null); present even when empty.
    std::optional<std::vector<std::string>> workspace_folder_uris;
    std::optional<std::string> root_uri;
    Json initialization_options;
};

struct DidOpenParams {
    std::string uri;
    std::string text;
};

struct DidChangeParams {
    std::string uri;
    // The text of the last change; nothing when the list of changes was empty.
    std::optional<std::string> text;
};

struct DocumentParams {
    std::string uri;
};

struct PositionParams {
    std::string uri;
    Position position;
};

struct ReferenceParams {
    std::string uri;
    Position position;
    bool include_declaration = false;
};

struct RenameParams {
    std::string uri;
    Position position;
    std::string new_name;
};

struct WorkspaceSymbolParams {
    std::string query;
};

struct NoParams {};

void from_json(const Json& j, Position& p);
void from_json(const Json& j, InitializeParams& p);
void from_json(const Json& j, DidOpenParams& p);
void from_json(const Json& j, DidChangeParams& p);
void from_json(const Json& j, DocumentParams& p);
void from_json(const Json& j, PositionParams& p);
void from_json(const Json& j, ReferenceParams& p);
void from_json(const Json& j, RenameParams& p);
void from_json(const Json& j, WorkspaceSymbolParams& p);
void from_json(const Json& j, NoParams& p);

}  // namespace kelo::lsp
