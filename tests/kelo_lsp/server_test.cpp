/*
 * Drives the JSON-RPC server end to end with scripted input and captured output. Input hands the
 * reader pre-framed messages chunk by chunk, and can first wait on a future so that a message
 * arrives only after a handler has reached a given point. Output collects every written byte under
 * a mutex and splits it back into messages by their Content-Length headers. serve wires both to a
 * Server that has an inline `initialize` handler plus the routes each test adds, and returns the
 * result of the serve loop.
 */
#include "kelo_lsp/jsonrpc/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelo::lsp::jsonrpc;
using namespace std::chrono_literals;

// Builds one framed request with null params; its id is how Output::answer later finds the reply.
std::string request(int id, const std::string& method) {
    return frame(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", nullptr}}.dump());
}

// Notifications carry no id, so no reply is ever looked up for them.
std::string notification(const std::string& method, Json params = nullptr) {
    return frame(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump());
}

// Feeds the server's reader one chunk after another; before a chunk it may
// wait for something the test needs to have happened first.
struct Input {
    // `after` may be an empty future, in which case the chunk is handed over at once.
    struct Chunk {
        std::string bytes;
        std::shared_future<void> after;
    };
    std::deque<Chunk> chunks;
    std::string current;

    // Copies from the current chunk into the reader's buffer and takes the next chunk only when
    // the current one is used up, so a chunk larger than `size` is handed over in pieces across
    // calls. Returns 0 once every chunk has been handed over.
    std::ptrdiff_t read(char* buffer, std::size_t size) {
        while (current.empty()) {
            if (chunks.empty()) return 0;
            // The wait is bounded at 30 seconds, so a test whose precondition never happens still
            // ends instead of hanging.
            if (chunks.front().after.valid()) chunks.front().after.wait_for(std::chrono::seconds(30));
            current = std::move(chunks.front().bytes);
            chunks.pop_front();
        }
        const std::size_t n = std::min(size, current.size());
        std::memcpy(buffer, current.data(), n);
        current.erase(0, n);
        return static_cast<std::ptrdiff_t>(n);
    }
};

// Every message the server wrote, by id where it has one.
struct Output {
    std::mutex mutex;
    std::string bytes;
    // Every write reports success, so the writer never sees a failed write.
    bool write(std::string_view b) {
        std::lock_guard lock(mutex);
        bytes += b;
        return true;
    }
    // Scans for each header terminator, looks back from it to the nearest `Content-Length: ` (16
    // characters), and reads that many body bytes after the four terminator bytes. For example,
    // `Content-Length: 2\r\n\r\n{}` yields one empty object.
    std::vector<Json> messages() {
        std::vector<Json> out;
        std::size_t at = 0;
        while ((at = bytes.find("\r\n\r\n", at)) != std::string::npos) {
            const std::size_t header = bytes.rfind("Content-Length: ", at);
            const std::size_t length = std::stoul(bytes.substr(header + 16, at - header - 16));
            out.push_back(Json::parse(bytes.substr(at + 4, length)));
            at += 4 + length;
        }
        return out;
    }
    // Returns the first message carrying this id, or JSON null when there is none.
    Json answer(int id) {
        for (Json& m : messages()) {
            if (m.contains("id") && m["id"] == id) return m;
        }
        return nullptr;
    }
};

int serve(Output& output, Input& input, const std::function<void(Server&)>& routes) {
    FrameWriter writer([&](std::string_view b) { return output.write(b); });
    FrameReader reader([&](char* buffer, std::size_t size) { return input.read(buffer, size); }, [](std::string_view) {});
    Server server(writer, 2);
    // Every test first sends an `initialize` request, which this handler answers inline with an
    // empty object.
    server.on_request("initialize", [](const Json&) -> Reply { return Json::object(); }, Run::Inline);
    routes(server);
    return server.serve(reader);
}

// Requests 2 to 4 throw a standard exception, a non-standard value, and a value from an inline
// handler. Each still gets a reply whose result is null, each failure is written to stderr, and
// request 5 shows the loop carried on. A throwing notification and throwing background work are
// only logged.
TEST(Server, AnythingAHandlerThrowsIsLoggedAndTheRequestAnswersNull) {
    Output output;
    Input input;
    input.chunks.push_back({request(1, "initialize") + notification("initialized") + request(2, "std") +
                                request(3, "unknown") + request(4, "inline") + notification("throws") +
                                notification("spawn") + request(5, "fine"),
                            {}});
    testing::internal::CaptureStderr();
    const int code = serve(output, input, [](Server& server) {
        server.on_request("std", [](const Json&) -> Reply { throw std::runtime_error("out of luck"); });
        server.on_request("unknown", [](const Json&) -> Reply { throw 42; });
        server.on_request("inline", [](const Json&) -> Reply { throw 42; }, Run::Inline);
        server.on_notification("throws", [](const Json&) { throw 42; });
        server.on_notification("spawn", [&server](const Json&) { server.spawn([] { throw 42; }); });
        server.on_request("fine", [](const Json&) -> Reply { return Json("still here"); });
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    for (int id : {2, 3, 4}) {
        SCOPED_TRACE(id);
        const Json answer = output.answer(id);
        ASSERT_TRUE(answer.contains("result"));
        EXPECT_EQ(answer["result"], nullptr);
    }
    EXPECT_EQ(output.answer(5)["result"], "still here");
    EXPECT_NE(log.find("std failed: out of luck"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown failed: an exception of unknown type"), std::string::npos) << log;
    EXPECT_NE(log.find("inline failed"), std::string::npos) << log;
    EXPECT_NE(log.find("throws ignored"), std::string::npos) << log;
    EXPECT_NE(log.find("background work failed"), std::string::npos) << log;
}

TEST(Server, ACancelledRequestAnswersRequestCancelledAndItsHandlerSeesIt) {
    Output output;
    Input input;
    std::promise<void> started;
    std::promise<bool> saw_cancel;
    input.chunks.push_back({request(1, "initialize") + notification("initialized") + request(2, "slow"), {}});
    // The cancel notification waits on `started`, so it reaches the server only after the slow
    // handler is running and has seen that it was not yet cancelled.
    input.chunks.push_back({notification("$/cancelRequest", {{"id", 2}}), started.get_future().share()});
    const int code = serve(output, input, [&](Server& server) {
        server.on_request("slow", [&](const Json&) -> Reply {
            EXPECT_FALSE(current_request_cancelled());
            started.set_value();
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            // Polls the current request's cancel flag; the 20-second limit keeps a lost
            // cancellation from hanging the test.
            while (!current_request_cancelled() && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(1ms);
            }
            saw_cancel.set_value(current_request_cancelled());
            return Json("finished");
        });
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(saw_cancel.get_future().get());
    const Json answer = output.answer(2);
    EXPECT_EQ(answer["error"]["code"], error_code::REQUEST_CANCELLED) << answer;
    // One answer only: the handler's own result is dropped.
    int answers = 0;
    // Counts every message with id 2, whether it is a result or an error.
    for (const Json& m : output.messages()) answers += m.contains("id") && m["id"] == 2;
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(current_request_cancelled());  // outside any request
}

// While an inner scope lives, its flag replaces the outer one; the outer flag comes back when the
// inner scope ends, and outside every scope the answer is false.
TEST(Server, RequestScopesNestAndRestore) {
    const std::atomic<bool> yes = true, no = false;
    {
        const RequestScope outer(no);
        EXPECT_FALSE(current_request_cancelled());
        {
            const RequestScope inner(yes);
            EXPECT_TRUE(current_request_cancelled());
        }
        EXPECT_FALSE(current_request_cancelled());
    }
    EXPECT_FALSE(current_request_cancelled());
}

}  // namespace
