/*
 * Reads JSON-RPC messages on the reader thread, checks each against the JSON-RPC 2.0 shape, and
 * routes it to a registered handler under the LSP lifecycle rules. Inline request handlers run at
 * once, in arrival order, and may move the lifecycle. Pooled ones are posted to the worker pool
 * and recorded in a mutex-guarded map keyed by the id's JSON text. Each pooled request is answered
 * exactly once, by its worker or by a cancellation, whichever flips the shared flag first. Replies
 * are either dumped from a JSON value or spliced from text already written as JSON.
 */
#include "kelo_lsp/jsonrpc/server.h"

#include <cstdio>
#include <exception>

#include "kelo_lsp/jsonrpc/json_body.h"

namespace kelo::lsp::jsonrpc {

namespace {

// Only strings and integers count as ids: an id of 1.5, null or an object is refused as Invalid
// Request.
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

// Used only for error replies, so an unusable id still gets an answer, with id null: `{"id":1.5}`
// answers with `"id":null`.
Json id_or_null(const Json& message) {
    const auto it = message.find("id");
    return it != message.end() && valid_id(*it) ? *it : Json(nullptr);
}

// The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing, so an error built
// from bad bytes still serialises.
std::string error_body(const Json& id, const Error& error) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// The whole line is built first and written with a single fwrite call.
void log_line(std::string_view text) {
    std::string line = "kelo-lsp: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

Server::Server(FrameWriter& writer, std::size_t threads, std::size_t stack_bytes)
    : writer_(writer), pool_(threads, stack_bytes) {}

// Stopping here, in the body, joins running workers before members declared after pool_ (routes,
// pending_mutex_, pending_) are destroyed, since those are destroyed first.
Server::~Server() { pool_.stop(); }

// Registering a method again replaces its route in place.
void Server::on_request(std::string method, RequestHandler handler, Run run) {
    requests_[std::move(method)] = Route{std::move(handler), run};
}

void Server::on_notification(std::string method, NotificationHandler handler) {
    notifications_[std::move(method)] = std::move(handler);
}

void Server::notify(std::string_view method, Json params) {
    const Json message{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    writer_.write(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// params_json goes into the message unchecked and must already be valid JSON; only the method name
// is escaped through a JSON dump.
void Server::notify_raw(std::string_view method, std::string_view params_json) {
    std::string message = R"({"jsonrpc":"2.0","method":)";
    message += Json(method).dump();
    message += R"(,"params":)";
    message += params_json;
    message += '}';
    writer_.write(message);
}

// Exceptions are logged with their message here, so they never reach the pool's generic catch.
void Server::spawn(std::function<void()> work) {
    pool_.post([work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            log_line(std::string("background work failed: ") + e.what());
        } catch (...) {
            log_line("background work failed: an exception of unknown type");
        }
    });
}

namespace {
// The pooled request this worker thread is running, if any.
thread_local const std::atomic<bool>* CURRENT_REQUEST = nullptr;
}  // namespace

bool current_request_cancelled() {
    // Answered before the handler returned: it was cancelled.
    return CURRENT_REQUEST != nullptr && CURRENT_REQUEST->load(std::memory_order_relaxed);
}

RequestScope::RequestScope(const std::atomic<bool>& cancelled) : outer_(CURRENT_REQUEST) {
    CURRENT_REQUEST = &cancelled;
}

RequestScope::~RequestScope() { CURRENT_REQUEST = outer_; }

// exit_requested_ is set only by an `exit` notification, which handle_notification accepts in any
// state.
int Server::serve(FrameReader& reader) {
    while (!exit_requested_) {
        std::optional<std::string> body = reader.next();
        if (!body) break;
        handle(*body);
    }
    // Input ended without `exit`: queued pooled requests still run and write their answers.
    if (!exit_requested_) {
        // End of input: finish what was already asked for, then end normally.
        pool_.drain();
        return 0;
    }
    // After `exit`, queued work is dropped; the exit code is 0 only if `shutdown` succeeded first,
    // and 1 otherwise.
    pool_.stop();
    return lifecycle_ == Lifecycle::ShutDown ? 0 : 1;
}

void Server::handle(const std::string& body) {
    auto parsed = parse_body(body);
    if (!parsed) {
        // Parse failures cannot yield an id, so the reply carries id null.
        log_line(parsed.error() == BodyError::TooDeep
                     ? "refused a message nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels"
                     : std::string("a message body is not JSON"));
        writer_.write(error_body(nullptr, {error_code::PARSE_ERROR, "Parse error"}));
        return;
    }
    const Json& message = *parsed;
    const auto invalid = [&] {
        writer_.write(error_body(message.is_object() ? id_or_null(message) : Json(nullptr),
                                 {error_code::INVALID_REQUEST, "Invalid Request"}));
    };
    if (!message.is_object()) return invalid();
    const auto version = message.find("jsonrpc");
    // A version that is not the string "2.0", such as the number 2, compares unequal and is
    // refused.
    if (version == message.end() || *version != "2.0") return invalid();
    const auto method = message.find("method");
    const auto id = message.find("id");
    // No method means either a response from the client or a malformed message.
    if (method == message.end()) {
        // A response: the server sends no requests, so nobody waits for it.
        if (id != message.end() && (message.contains("result") || message.contains("error"))) return;
        return invalid();
    }
    if (!method->is_string()) return invalid();
    // Static so that a missing params field can still be passed by reference, as null.
    static const Json NO_PARAMS = nullptr;
    const auto params = message.find("params");
    const Json& params_value = params == message.end() ? NO_PARAMS : *params;
    // No id makes it a notification, which never gets an answer, not even for an unknown method.
    if (id == message.end()) return handle_notification(method->get<std::string>(), params_value);
    if (!valid_id(*id)) return invalid();
    handle_request(*id, method->get<std::string>(), params_value);
}

void Server::handle_request(const Json& id, const std::string& method, const Json& params) {
    // Before initialization only `initialize` gets through; after `shutdown` every request is
    // refused, `initialize` included.
    if (lifecycle_ == Lifecycle::Uninitialized && method != "initialize") {
        return answer(id, std::unexpected(Error{error_code::SERVER_NOT_INITIALIZED, "Server not initialized"}));
    }
    if (lifecycle_ == Lifecycle::ShutDown) {
        return answer(id, std::unexpected(Error{error_code::INVALID_REQUEST, "Invalid Request: server is shut down"}));
    }
    const auto route = requests_.find(method);
    if (route == requests_.end()) {
        return answer(id, std::unexpected(Error{error_code::METHOD_NOT_FOUND, "Method not found"}));
    }
    // Holds a pointer into requests_, which stays valid when other routes are added to the
    // unordered_map later.
    const auto run = [handler = &route->second.handler, method](const Json& p) -> Reply {
        try {
            return (*handler)(p);
        } catch (const std::exception& e) {
            // A failing request answers null, never an error of the server's own.
            log_line(method + " failed: " + e.what());
            return Json(nullptr);
        } catch (...) {
            log_line(method + " failed: an exception of unknown type");
            return Json(nullptr);
        }
    };
    if (route->second.run == Run::Inline) {
        const Reply reply = run(params);
        // A handler exception has already become a null result, which counts as success here; only
        // a returned Error leaves the lifecycle unchanged.
        if (reply && method == "initialize") lifecycle_ = Lifecycle::Running;
        if (reply && method == "shutdown") lifecycle_ = Lifecycle::ShutDown;
        return answer(id, reply);
    }
    // Shared between the map, the worker lambda and any cancel, so whichever outlives the others
    // keeps the flag alive.
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(pending_mutex_);
        // Keyed by the dumped id, so 1 and "1" are different requests; a reused id replaces the
        // older entry.
        pending_[id.dump()] = pending;
    }
    // id and params are copied into the job, since the parsed message dies when handle returns.
    pool_.post([this, id, params, pending, run] {
        if (pending->answered) return;  // cancelled while it waited
        Reply reply = [&] {
            // Lets the handler poll current_request_cancelled() against this request's flag.
            const RequestScope scope(pending->answered);
            return run(params);
        }();
        answer_once(id, pending, reply);
    });
}

void Server::handle_notification(const std::string& method, const Json& params) {
    if (method == "exit") {
        exit_requested_ = true;
        return;
    }
    // Everything but `exit` is dropped unless the server is Running, `$/cancelRequest` included.
    if (lifecycle_ != Lifecycle::Running) return;
    if (method == "$/cancelRequest") return cancel(params);
    const auto route = notifications_.find(method);
    if (route == notifications_.end()) return;
    try {
        route->second(params);
    } catch (const std::exception& e) {
        log_line(method + " ignored: " + e.what());
    } catch (...) {
        log_line(method + " ignored: an exception of unknown type");
    }
}

// Unknown, malformed or already answered ids are ignored; otherwise the request gets a
// cancellation error now, and the worker's later result is discarded by answer_once.
void Server::cancel(const Json& params) {
    if (!params.is_object() || !params.contains("id") || !valid_id(params["id"])) return;
    const Json& id = params["id"];
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(pending_mutex_);
        const auto it = pending_.find(id.dump());
        if (it == pending_.end()) return;
        pending = it->second;
    }
    answer_once(id, pending, std::unexpected(Error{error_code::REQUEST_CANCELLED, "Request cancelled"}));
}

void Server::answer_once(const Json& id, const std::shared_ptr<Pending>& pending, const Reply& reply) {
    // exchange lets exactly one of the worker and the canceller write the answer.
    if (pending->answered.exchange(true)) return;
    {
        std::lock_guard lock(pending_mutex_);
        const auto it = pending_.find(id.dump());
        // The identity check keeps a later request that reused this id from losing its own entry.
        if (it != pending_.end() && it->second == pending) pending_.erase(it);
    }
    answer(id, reply);
}

void Server::answer(const Json& id, const Reply& reply) {
    if (!reply) {
        writer_.write(error_body(id, reply.error()));
        return;
    }
    if (const auto* raw = std::get_if<RawJson>(&*reply)) {
        // The keys in the order a JSON object with sorted keys prints them.
        std::string message = R"({"id":)";
        message += id.dump();
        message += R"(,"jsonrpc":"2.0","result":)";
        message += raw->text;
        message += '}';
        writer_.write(message);
        return;
    }
    // Dumped with replace, so invalid UTF-8 in a result does not throw.
    const Json message{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::get<Json>(*reply)}};
    writer_.write(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace kelo::lsp::jsonrpc
