#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "kelo_lsp/jsonrpc/framing.h"
#include "kelo_lsp/jsonrpc/pool.h"
#include "kelo_lsp/jsonrpc/raw_json.h"

namespace kelo::lsp::jsonrpc {

using Json = nlohmann::json;

namespace error_code {
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int SERVER_NOT_INITIALIZED = -32002;
inline constexpr int REQUEST_CANCELLED = -32800;
}  // namespace error_code

struct Error {
    int code = 0;
    std::string message;
};

using Result = std::variant<Json, RawJson>;
using Reply = std::expected<Result, Error>;
using RequestHandler = std::function<Reply(const Json& params)>;
using NotificationHandler = std::function<void(const Json& params)>;

// Where a handler runs. Handlers that change state later messages depend on
// (the lifecycle, the document store) run on the reader thread, in arrival order;
// the rest run on the worker pool, several at a time.
enum class Run { Inline, Pooled };

// JSON-RPC over framed byte streams with the LSP lifecycle: requests before
// `initialize` and after `shutdown` are refused, `exit` ends the loop. Handlers
// never see bytes, and nothing they throw reaches the transport.
class Server {
public:
    Server(FrameWriter& writer, std::size_t threads, std::size_t stack_bytes = WORKER_STACK_BYTES);
    ~Server();

    void on_request(std::string method, RequestHandler handler, Run run = Run::Pooled);
    void on_notification(std::string method, NotificationHandler handler);

    // Server-to-client notification; safe from any thread.
    void notify(std::string_view method, Json params);
    // The same with params already written as JSON text, for large
    // notifications where building a JSON value would cost more than the work.
    void notify_raw(std::string_view method, std::string_view params_json);
    // Runs work on the worker pool.
    void spawn(std::function<void()> work);

    // Reads messages until `exit` or the end of input; returns the process exit code.
    int serve(FrameReader& reader);

private:
    enum class Lifecycle { Uninitialized, Running, ShutDown };
    struct Pending {
        std::atomic<bool> answered = false;
    };
    struct Route {
        RequestHandler handler;
        Run run;
    };

    void handle(const std::string& body);
    void handle_request(const Json& id, const std::string& method, const Json& params);
    void handle_notification(const std::string& method, const Json& params);
    void answer(const Json& id, const Reply& reply);
    void answer_once(const Json& id, const std::shared_ptr<Pending>& pending, const Reply& reply);
    void cancel(const Json& params);

    FrameWriter& writer_;
    WorkerPool pool_;
    std::unordered_map<std::string, Route> requests_;
    std::unordered_map<std::string, NotificationHandler> notifications_;
    Lifecycle lifecycle_ = Lifecycle::Uninitialized;
    bool exit_requested_ = false;
    std::mutex pending_mutex_;
    std::unordered_map<std::string, std::shared_ptr<Pending>> pending_;
};

// Whether the request that the calling worker thread is running has been
// cancelled by the client (false outside a pooled request). Long handlers ask
// it now and then and stop early: the client already has its answer.
bool current_request_cancelled();

// Makes `cancelled` the flag that current_request_cancelled() reads on this
// thread while the scope lives. The server opens one around every pooled
// request; tests open one to run a handler as a cancelled request.
class RequestScope {
public:
    explicit RequestScope(const std::atomic<bool>& cancelled);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

// One line on stderr, the server's only log.
void log_line(std::string_view text);

}  // namespace kelo::lsp::jsonrpc
