/*
 * Tests run_capture, which runs an argument vector as a child process and returns its standard
 * output or an error message. The cases cover verbatim argument passing, draining both output
 * pipes, the wording of each failure message, an empty standard input, and the Limits options for
 * timeout and output size. The timeout case also checks through /proc that a background grandchild
 * dies with the child.
 */
#include "virovave_cargo_bindgen/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace kelo::cargo_bindgen::process;
using namespace std::chrono_literals;

TEST(RunCapture, ArgumentsReachTheProgramVerbatim) {
    // printf repeats its format once per argument, so the empty last argument still yields a bare
    // "|".
    auto out = run_capture({"printf", "%s|", "a b", "\"q\"", "$HOME", "*", "; echo no", ""});
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, "a b|\"q\"|$HOME|*|; echo no||");
}

TEST(RunCapture, FullPipesOnBothStreamsDoNotDeadlock) {
    // Far more than a pipe buffer on each stream, standard error first: a
    // reader waiting on standard output alone would wait forever.
    auto out = run_capture({"sh", "-c", "head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero; "
                                        "head -c 1000000 /dev/zero >&2"});
    ASSERT_TRUE(out.has_value()) << out.error();
    // Standard error is not part of the result, so only the 1000000 bytes of standard output
    // count.
    EXPECT_EQ(out->size(), 1000000u);
}

TEST(RunCapture, Failures) {
    struct Case {
        std::vector<std::string> argv;
        std::string expected;
    };
    // In the first case standard error follows a colon in the message, and the "partial" line on
    // standard output is left out.
    const Case cases[] = {
        {{"sh", "-c", "echo partial; echo 'it broke' >&2; exit 3"}, "`sh` exited with status 3: it broke"},
        {{"sh", "-c", "exit 1"}, "`sh` exited with status 1"},
        {{"sh", "-c", "kill -9 $$"}, "`sh` was ended by signal 9"},
        {{"kelo-no-such-program-xyz"}, "cannot run `kelo-no-such-program-xyz`: No such file or directory"},
        {{"/nonexistent/dir/prog"}, "cannot run `/nonexistent/dir/prog`: No such file or directory"},
        {{}, "no program to run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? std::string("(empty)") : c.argv.back());
        auto out = run_capture(c.argv);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.expected);
    }
}

TEST(RunCapture, StdinIsEmpty) {
    // cat ends at once only if its standard input reads as end-of-file.
    auto out = run_capture({"sh", "-c", "cat; echo end"});
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, "end\n");
}

namespace {

// Gone, or a zombie waiting for its new parent to reap it.
bool process_ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The stat line is "pid (comm) state ...". Searching from the end copes with a ")" inside
    // comm, and the state letter sits two characters past that parenthesis.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

TEST(RunCapture, TimeoutKillsTheProcessGroup) {
    char pattern[] = "/tmp/kelo-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string pid_file = (dir / "pid").string();
    const auto start = std::chrono::steady_clock::now();
    // Under sh -c, "$0" is the first argument after the script, so the background sleep's pid goes
    // into pid_file.
    auto out = run_capture({"sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pid_file}, Limits{.timeout = 300ms});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "`sh` did not finish within 300 ms and was killed");
    // A bound far below the 30 s sleep shows run_capture did not wait for the grandchild.
    EXPECT_LT(elapsed, 10s);

    // The background sleep was in the group, so it went too.
    std::string grandchild;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_FALSE(grandchild.empty());
    bool ended = false;
    // Polls for up to about 2 s (200 × 10 ms), because the grandchild need not have ended when
    // run_capture returns.
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = process_ended(grandchild);
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << "process " << grandchild << " outlived the timeout";
    std::filesystem::remove_all(dir);
}

TEST(RunCapture, OutputCap) {
    auto out = run_capture({"head", "-c", "100000", "/dev/zero"}, Limits{.max_stdout = 1000});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "`head` wrote more than 1000 bytes to standard output and was killed");
}
