#pragma once

#include "kelo_lsp/backend.h"
#include "kelo_lsp/jsonrpc/server.h"

namespace kelo::lsp {

// Connects the server's methods to the backend's handlers.
void install_routes(jsonrpc::Server& server, Backend& backend);

// The client handle over the JSON-RPC connection.
class RpcClient final : public Client {
public:
    explicit RpcClient(jsonrpc::Server& server) : server_(server) {}
    void log_message(MessageType type, const std::string& text) override;
    void show_message(MessageType type, const std::string& text) override;
    void publish_diagnostics(const std::string& uri, const std::vector<Diagnostic>& diagnostics) override;

private:
    jsonrpc::Server& server_;
};

}  // namespace kelo::lsp
