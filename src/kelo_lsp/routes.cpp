/*
 * Registers the JSON-RPC methods the server answers, forwarding each to a Backend member, and
 * sends the backend's outgoing messages to the client as notifications. decode converts raw params
 * into the handler's parameter type and reports a conversion exception as text. request and
 * notification wrap decode in a server callback, so malformed params become an INVALID_PARAMS
 * error for a request and a logged, dropped message for a notification. Each callback captures the
 * Backend by reference, so the Backend must outlive the server's callbacks.
 */
#include "kelo_lsp/routes.h"

namespace kelo::lsp {

namespace {

using jsonrpc::Error;
using jsonrpc::Reply;
using jsonrpc::Run;

// A failed conversion throws a Json::exception; its what() text becomes the error value, so no
// exception leaves a callback through decoding.
template <class Params>
std::expected<Params, std::string> decode(const Json& params) {
    try {
        return params.get<Params>();
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Requests default to Run::Pooled; only routes that pass Run::Inline run differently.
template <class Params, class Answer>
void request(jsonrpc::Server& server, Backend& backend, std::string method, Answer (Backend::*handler)(const Params&),
             Run run = Run::Pooled) {
    server.on_request(
        std::move(method),
        [&backend, handler](const Json& raw) -> Reply {
            auto params = decode<Params>(raw);
            if (!params) return std::unexpected(Error{jsonrpc::error_code::INVALID_PARAMS, "Invalid params: " + params.error()});
            // The handler's own return value becomes the reply, so every Answer type must convert
            // to Reply.
            return (backend.*handler)(*params);
        },
        run);
}

template <class Params>
void notification(jsonrpc::Server& server, Backend& backend, std::string method, void (Backend::*handler)(const Params&)) {
    server.on_notification(std::move(method), [&backend, handler, method](const Json& raw) {
        auto params = decode<Params>(raw);
        // A notification has no reply, so invalid params are only logged and the handler is never
        // called.
        if (!params) return jsonrpc::log_line(method + " ignored, invalid params: " + params.error());
        (backend.*handler)(*params);
    });
}

}  // namespace

void install_routes(jsonrpc::Server& server, Backend& backend) {
    // The lifecycle and the document store run inline so that later messages see their effect.
    request(server, backend, "initialize", &Backend::initialize, Run::Inline);
    request(server, backend, "shutdown", &Backend::shutdown, Run::Inline);
    notification(server, backend, "initialized", &Backend::initialized);
    notification(server, backend, "textDocument/didOpen", &Backend::did_open);
    notification(server, backend, "textDocument/didChange", &Backend::did_change);
    notification(server, backend, "textDocument/didClose", &Backend::did_close);

    // The remaining requests all take the Run::Pooled default.
    request(server, backend, "textDocument/completion", &Backend::completion);
    request(server, backend, "textDocument/hover", &Backend::hover);
    request(server, backend, "textDocument/definition", &Backend::definition);
    request(server, backend, "textDocument/references", &Backend::references);
    request(server, backend, "textDocument/prepareRename", &Backend::prepare_rename);
    request(server, backend, "textDocument/rename", &Backend::rename);
    request(server, backend, "textDocument/documentSymbol", &Backend::document_symbol);
    request(server, backend, "workspace/symbol", &Backend::workspace_symbol);
    request(server, backend, "textDocument/formatting", &Backend::formatting);
}

void RpcClient::log_message(MessageType type, const std::string& text) {
    // The message type is sent as its integer value.
    server_.notify("window/logMessage", Json{{"type", static_cast<int>(type)}, {"message", text}});
}

void RpcClient::show_message(MessageType type, const std::string& text) {
    server_.notify("window/showMessage", Json{{"type", static_cast<int>(type)}, {"message", text}});
}

void RpcClient::publish_diagnostics(const std::string& uri, const std::vector<Diagnostic>& diagnostics) {
    server_.notify_raw("textDocument/publishDiagnostics", publish_params_json(uri, diagnostics));
}

}  // namespace kelo::lsp
