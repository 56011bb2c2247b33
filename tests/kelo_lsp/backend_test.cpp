/*
 * Exercises the language-server backend and its helpers without a real client. The helpers cover
 * deriving workspace roots and the interpreter source root from initialize data, the open, change
 * and close flow of stored documents, and cancellation of request answers. Further tests cover the
 * per-URI ticket gate that orders diagnostic publishing and how the end of a document is measured.
 * RecordingClient stands in for the client and keeps every log, shown message and diagnostics
 * publication for later checks. Backends are built with an executor that runs work at once, so any
 * publishing is finished when a call returns.
 */
#include "kelo_lsp/backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelo_lsp/formatting.h"

namespace {

using kelo::lsp::Backend;
using kelo::lsp::Json;
namespace fs = std::filesystem;

// One diagnostics publication: the URI and how many diagnostics it carried.
struct Published {
    std::string uri;
    std::size_t count;
};

class RecordingClient final : public kelo::lsp::Client {
public:
    void log_message(kelo::lsp::MessageType, const std::string& text) override { logs.push_back(text); }
    void show_message(kelo::lsp::MessageType, const std::string& text) override { shown.push_back(text); }
    void publish_diagnostics(const std::string& uri, const std::vector<kelo::lsp::Diagnostic>& d) override {
        published.push_back({uri, d.size()});
    }
    std::vector<std::string> logs, shown;
    std::vector<Published> published;
};

// Parses the JSON text and converts it to initialize parameters, as a client request would arrive.
kelo::lsp::InitializeParams init(const std::string& json) { return Json::parse(json).get<kelo::lsp::InitializeParams>(); }

TEST(Initialize, WorkspaceRootsComeFromFoldersElseTheRootUri) {
    struct Case {
        const char* params;
        std::vector<fs::path> expected;
    };
    // rootUri is used when workspaceFolders is absent or null, but an empty folder list gives no
    // roots at all. Only file URIs become paths: "%20" decodes to a space, and a localhost host is
    // dropped. rootPath is never consulted.
    const Case cases[] = {
        {R"({"rootUri":"file:///r"})", {"/r"}},
        {R"({"rootUri":"file:///r","workspaceFolders":null})", {"/r"}},
        {R"({"rootUri":"file:///r","workspaceFolders":[]})", {}},
        {R"({"workspaceFolders":[{"uri":"file:///a%20b","name":"a"},{"uri":"untitled:x","name":"u"},
            {"uri":"file://localhost/c","name":"c"}]})",
         {"/a b", "/c"}},
        {R"({"rootUri":"https://example.com/x"})", {}},
        {R"({"rootUri":null,"rootPath":"/ignored"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(kelo::lsp::workspace_roots_from(init(c.params)), c.expected);
    }
}

TEST(Initialize, SourceRootPrefersAUsableOptionAndNeedsADirectory) {
    const fs::path dir = fs::temp_directory_path();
    const std::string good = dir.string();
    const std::string missing = (dir / "kelo-lsp-no-such-dir").string();
    struct Case {
        const char* name;
        Json options;
        const char* env;
        std::optional<fs::path> expected;
    };
    // A string option is trimmed before use. A blank option, a non-string option or a non-object
    // options value falls through to the environment value. An option that names a missing
    // directory yields nothing without trying the environment. A blank or non-UTF-8 environment
    // value also yields nothing.
    const Case cases[] = {
        {"option", Json{{"virovaveSourceRoot", "  " + good + " "}}, nullptr, dir},
        {"blank option falls through", Json{{"virovaveSourceRoot", "   "}}, good.c_str(), dir},
        {"option of another type falls through", Json{{"virovaveSourceRoot", 3}}, good.c_str(), dir},
        {"options not an object", Json::array(), good.c_str(), dir},
        {"missing directory does not fall through", Json{{"virovaveSourceRoot", missing}}, good.c_str(), std::nullopt},
        {"blank environment", nullptr, "  ", std::nullopt},
        {"environment not UTF-8", nullptr, "/tmp\xFF", std::nullopt},
        {"nothing", nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kelo::lsp::source_root_from(c.options, c.env), c.expected);
    }
}

TEST(DocumentLifecycle, StoresTheLastChangeAndClearsOnClose) {
    RecordingClient client;
    // Runs each queued job inline, so diagnostics are published before the call returns.
    Backend backend(client, [](std::function<void()> work) { work(); });
    backend.did_open({"file:///a.kelo", "one"});
    EXPECT_EQ(backend.document_text("file:///a.kelo"), "one");

    const auto change = Json::parse(R"({"textDocument":{"uri":"file:///a.kelo","version":2},"contentChanges":[
        {"text":"x"},{"text":"y"},{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"three"}]})");
    backend.did_change(change.get<kelo::lsp::DidChangeParams>());
    // The changes are applied in order and end in the text "three".
    EXPECT_EQ(backend.document_text("file:///a.kelo"), "three");

    const std::size_t published = client.published.size();
    // An empty change list keeps the stored text and publishes no diagnostics, which the unchanged
    // publication count checks.
    backend.did_change(Json::parse(R"({"textDocument":{"uri":"file:///a.kelo"},"contentChanges":[]})")
                           .get<kelo::lsp::DidChangeParams>());
    EXPECT_EQ(backend.document_text("file:///a.kelo"), "three");
    EXPECT_EQ(client.published.size(), published);

    // Closing a URI that was never opened still publishes an empty diagnostics list for it.
    backend.did_close({"file:///never-opened.kelo"});
    ASSERT_FALSE(client.published.empty());
    EXPECT_EQ(client.published.back().uri, "file:///never-opened.kelo");
    EXPECT_EQ(client.published.back().count, 0u);

    backend.did_close({"file:///a.kelo"});
    EXPECT_EQ(backend.document_text("file:///a.kelo"), std::nullopt);
}

// A cancelled request's answer has already gone out: each feature answers
// null without building its own.
TEST(Cancellation, EveryFeatureOfACancelledRequestAnswersNull) {
    RecordingClient client;
    Backend backend(client, [](std::function<void()> work) { work(); });
    const std::string uri = "file:///c.kelo";
    backend.did_open({uri, "fn f(a)\n  return a\nexport let x = f(1)\n"});
    const kelo::lsp::PositionParams at{uri, {0, 3}};
    // A result is either raw JSON text, returned as it stands, or a JSON value, serialized, so
    // both kinds compare as strings.
    const auto text = [](const kelo::lsp::jsonrpc::Result& r) {
        const auto* raw = std::get_if<kelo::lsp::jsonrpc::RawJson>(&r);
        return raw ? raw->text : std::get<Json>(r).dump();
    };
    // Position {0, 3} is on `f` in "fn f(a)". Position {2, 15} is the call `f(1)` on the third
    // line, after "export let x = " (15 characters).
    const std::pair<const char*, std::function<std::string()>> features[] = {
        {"completion", [&] { return text(backend.completion(at)); }},
        {"hover", [&] { return backend.hover(at).dump(); }},
        {"definition", [&] { return backend.definition({uri, {2, 15}}).dump(); }},
        {"references", [&] { return backend.references({uri, {0, 3}, true}).dump(); }},
        {"prepareRename", [&] { return backend.prepare_rename(at).dump(); }},
        {"rename", [&] { return backend.rename({uri, {0, 3}, "g"}).dump(); }},
        {"documentSymbol", [&] { return text(backend.document_symbol({uri})); }},
        {"formatting", [&] { return backend.formatting({uri}).dump(); }},
    };
    for (const auto& [name, run] : features) {
        SCOPED_TRACE(name);
        // Without a scope each feature must produce a real answer; otherwise the null check below
        // would prove nothing.
        EXPECT_NE(run(), "null");
        const std::atomic<bool> cancelled = true;
        // The scope marks the request as cancelled only while it lives. It ends with the loop
        // iteration, so the next feature's first run is not cancelled.
        const kelo::lsp::jsonrpc::RequestScope scope(cancelled);
        EXPECT_EQ(run(), "null");
    }
}

TEST(PublishGate, OnlyTheNewestTicketPublishes) {
    // advance hands out tickets per URI, and publish_if_current runs its callback only for that
    // URI's newest ticket. close runs its own callback and makes earlier tickets stale, and a
    // ticket issued after a close is larger than any before it. Three callbacks run in all: the
    // second ticket of "u", the ticket of "v", and the close.
    kelo::lsp::PublishGate gate;
    const auto first = gate.advance("u");
    const auto second = gate.advance("u");
    const auto other = gate.advance("v");
    int sent = 0;
    EXPECT_FALSE(gate.publish_if_current("u", first, [&] { ++sent; }));
    EXPECT_TRUE(gate.publish_if_current("u", second, [&] { ++sent; }));
    EXPECT_TRUE(gate.publish_if_current("v", other, [&] { ++sent; }));
    gate.close("u", [&] { ++sent; });
    EXPECT_FALSE(gate.publish_if_current("u", second, [&] { ++sent; }));
    const auto reopened = gate.advance("u");
    EXPECT_GT(reopened, second);
    EXPECT_EQ(sent, 3);
}

TEST(Formatting, DocumentEndCountsNewlinesAndTrailingBytes) {
    struct Case {
        std::string text;
        std::uint32_t line, character;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"a\nb\n", 2, 0},
        {"a\n\xC3\xA9z", 1, 3},  // bytes, not UTF-16 units
        {"abc", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto end = kelo::lsp::document_end(c.text);
        EXPECT_EQ(end.line, c.line);
        EXPECT_EQ(end.character, c.character);
    }
}

}  // namespace
