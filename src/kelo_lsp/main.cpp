#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <thread>

#include "kelo_lsp/backend.h"
#include "kelo_lsp/jsonrpc/framing.h"
#include "kelo_lsp/jsonrpc/server.h"
#include "kelo_lsp/routes.h"

namespace {

std::ptrdiff_t read_stdin(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool write_stdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

int main() {
    using namespace kelo::lsp;
    // A client that goes away must not kill the server in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);

    jsonrpc::FrameWriter writer(write_stdout);
    jsonrpc::FrameReader reader(read_stdin, [](std::string_view complaint) { jsonrpc::log_line(complaint); });
    const std::size_t threads = std::max(2u, std::thread::hardware_concurrency());
    jsonrpc::Server server(writer, threads);
    RpcClient client(server);
    Backend backend(client, [&server](std::function<void()> work) { server.spawn(std::move(work)); });
    install_routes(server, backend);
    return server.serve(reader);
}
