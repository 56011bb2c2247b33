// The whole message path in-process: the input is a byte stream of frames
// fed through the frame reader to the server core with every route installed,
// as the executable wires them. Nothing may crash, and every request gets
// exactly one answer (at most one when the stream asks the server to exit,
// which abandons the requests still queued).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "checks.h"
#include "kelo_lsp/backend.h"
#include "kelo_lsp/jsonrpc/framing.h"
#include "kelo_lsp/jsonrpc/json_body.h"
#include "kelo_lsp/jsonrpc/server.h"
#include "kelo_lsp/routes.h"

namespace {

using kelo::lsp::jsonrpc::Json;

// Reads the bytes of a string in small pieces, so that frames straddle reads.
class MemoryInput {
public:
    explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(char* buffer, std::size_t size) {
        const std::size_t n = std::min({size, bytes_.size(), std::size_t{997}});
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string_view bytes_;
};

std::vector<std::string> bodies_of(std::string_view bytes) {
    MemoryInput input(bytes);
    kelo::lsp::jsonrpc::FrameReader reader([&](char* b, std::size_t n) { return input.read(b, n); },
                                           [](std::string_view) {});
    std::vector<std::string> bodies;
    while (auto body = reader.next()) bodies.push_back(std::move(*body));
    return bodies;
}

bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

struct Expected {
    std::map<std::string, int> answers;  // request id as JSON text -> answers owed
    bool exits = false;
};

// The messages the server must answer, read as JSON-RPC 2.0 defines them: a
// message with an id is answered unless it is itself a response.
Expected owed_answers(const std::vector<std::string>& bodies) {
    Expected owed;
    for (const std::string& body : bodies) {
        const auto message = kelo::lsp::jsonrpc::parse_body(body);
        if (!message || !message->is_object()) continue;
        const auto id = message->find("id");
        const auto method = message->find("method");
        const auto version = message->find("jsonrpc");
        const bool well_formed = version != message->end() && *version == "2.0";
        if (well_formed && id == message->end() && method != message->end() && *method == "exit") {
            owed.exits = true;
            break;
        }
        if (id == message->end() || !valid_id(*id)) continue;
        const bool response = method == message->end() && (message->contains("result") || message->contains("error"));
        if (well_formed && response) continue;
        ++owed.answers[id->dump()];
    }
    return owed;
}

// Workspace and interpreter roots would send the server walking the disk;
// the fuzzer exercises everything else. (A key written with escapes slips
// through; that costs time, not correctness.)
bool names_a_root(std::string_view text) {
    for (const std::string_view key : {"rootUri", "rootPath", "workspaceFolders", "SourceRoot"}) {
        if (text.find(key) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No interpreter sources, and Cargo fails at once instead of resolving.
    unsetenv("VIROVAVE_SOURCE_ROOT");
    setenv("CARGO", "false", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo::lsp;
    const std::string_view input = kelo::fuzz::as_text(data, size);
    if (names_a_root(input)) return -1;

    std::string output;
    std::mutex output_mutex;
    jsonrpc::FrameWriter writer([&](std::string_view bytes) {
        std::lock_guard lock(output_mutex);
        output.append(bytes);
        return true;
    });
    MemoryInput stream(input);
    jsonrpc::FrameReader reader([&](char* b, std::size_t n) { return stream.read(b, n); }, [](std::string_view) {});
    {
        // The workers reach the backend: the server goes first.
        std::optional<jsonrpc::Server> server(std::in_place, writer, 2);
        RpcClient client(*server);
        Backend backend(client, [&server](std::function<void()> work) { server->spawn(std::move(work)); });
        install_routes(*server, backend);
        server->serve(reader);
        server.reset();
    }

    const Expected owed = owed_answers(bodies_of(input));
    std::map<std::string, int> answered;
    for (const std::string& body : bodies_of(output)) {
        const auto message = jsonrpc::parse_body(body);
        if (!message || !message->is_object())
            kelo::fuzz::fail("the server wrote a body that is not a JSON object", body, input);
        const auto id = message->find("id");
        if (id == message->end()) continue;  // a notification
        if (id->is_null()) continue;         // an answer to a body without a usable id
        ++answered[id->dump()];
    }
    for (const auto& [id, count] : answered) {
        const auto it = owed.answers.find(id);
        const int want = it == owed.answers.end() ? 0 : it->second;
        if (count > want) kelo::fuzz::fail("request answered more often than asked", id, input);
    }
    if (!owed.exits) {
        for (const auto& [id, want] : owed.answers) {
            const auto it = answered.find(id);
            if (it == answered.end() || it->second != want) kelo::fuzz::fail("request left unanswered", id, input);
        }
    }
    return 0;
}
