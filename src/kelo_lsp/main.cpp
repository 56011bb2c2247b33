#include <malloc.h>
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
    // The heap's thresholds stay fixed. By default each free of a large block
    // (a big document's text or token list) raises them, up to 64 MiB of free
    // memory a worker's heap keeps for good, which no trim hands back: after a
    // large document is closed the server stayed tens of MiB above its size
    // at rest. Blocks under 32 MiB come from the heap as they would anyway.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);

    jsonrpc::FrameWriter writer(write_stdout);
    jsonrpc::FrameReader reader(read_stdin, [](std::string_view complaint) { jsonrpc::log_line(complaint); });
    const std::size_t threads = std::max(2u, std::thread::hardware_concurrency());
    jsonrpc::Server server(writer, threads);
    RpcClient client(server);
    Backend backend(client, [&server](std::function<void()> work) { server.spawn(std::move(work)); });
    install_routes(server, backend);
    return server.serve(reader);
}
