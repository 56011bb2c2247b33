/*
 * Decodes the parameters of LSP methods from JSON into the typed structs declared with them,
 * through from_json overloads that the JSON library finds by argument-dependent lookup. Required
 * fields are read with `at` and `get`, so a missing or mistyped field throws a library exception
 * to whoever called the conversion. `initialize` is the lenient exception: only a non-object body
 * throws, and any field of the wrong shape is left unset.
 */
#include "kelo_lsp/protocol.h"

namespace kelo::lsp {

namespace {

// Throws when textDocument or uri is missing, or when uri is not a string.
std::string document_uri(const Json& j) { return j.at("textDocument").at("uri").get<std::string>(); }

}  // namespace

void from_json(const Json& j, Position& p) {
    p.line = j.at("line").get<std::uint32_t>();
    p.character = j.at("character").get<std::uint32_t>();
}

// Lenient on purpose: `initialize` never fails, so a field of an unexpected
// shape reads as absent.
void from_json(const Json& j, InitializeParams& p) {
    // 302 is the library's type-error code; a non-object body is the only way this decoding
    // throws.
    if (!j.is_object()) throw Json::type_error::create(302, "initialize params must be an object", &j);
    // A missing or non-array list leaves the optional empty; an array with no usable entries still
    // sets it, to an empty vector.
    if (const auto folders = j.find("workspaceFolders"); folders != j.end() && folders->is_array()) {
        std::vector<std::string> uris;
        for (const Json& folder : *folders) {
            // Entries without a string uri are skipped rather than failing the whole list.
            if (folder.is_object() && folder.contains("uri") && folder["uri"].is_string()) {
                uris.push_back(folder["uri"].get<std::string>());
            }
        }
        p.workspace_folder_uris = std::move(uris);
    }
    if (const auto root = j.find("rootUri"); root != j.end() && root->is_string()) p.root_uri = root->get<std::string>();
    // Copied whatever its type, null included.
    if (const auto options = j.find("initializationOptions"); options != j.end()) p.initialization_options = *options;
}

void from_json(const Json& j, DidOpenParams& p) {
    const Json& document = j.at("textDocument");
    p.uri = document.at("uri").get<std::string>();
    p.text = document.at("text").get<std::string>();
}

void from_json(const Json& j, DidChangeParams& p) {
    p.uri = document_uri(j);
    const Json& changes = j.at("contentChanges");
    // Checked explicitly so that an object or string here throws instead of being read as a list.
    if (!changes.is_array()) throw Json::type_error::create(302, "contentChanges must be an array", &changes);
    // Only the last change's text is kept; an empty list leaves text unset.
    if (!changes.empty()) p.text = changes.back().at("text").get<std::string>();
}

void from_json(const Json& j, DocumentParams& p) { p.uri = document_uri(j); }

void from_json(const Json& j, PositionParams& p) {
    p.uri = document_uri(j);
    p.position = j.at("position").get<Position>();
}

void from_json(const Json& j, ReferenceParams& p) {
    p.uri = document_uri(j);
    p.position = j.at("position").get<Position>();
    // A missing or non-object context leaves include_declaration false.
    if (const auto context = j.find("context"); context != j.end() && context->is_object()) {
        p.include_declaration = context->value("includeDeclaration", false);
    }
}

void from_json(const Json& j, RenameParams& p) {
    p.uri = document_uri(j);
    p.position = j.at("position").get<Position>();
    p.new_name = j.at("newName").get<std::string>();
}

void from_json(const Json& j, WorkspaceSymbolParams& p) { p.query = j.at("query").get<std::string>(); }

// Whatever was sent, null included, is accepted and ignored.
void from_json(const Json&, NoParams&) {}

}  // namespace kelo::lsp
