/*
 * Drives the built kelo binary end to end. Each case builds a throwaway directory of files and
 * runs the binary there with chosen arguments, standard input and extra environment. It then
 * compares both output streams and the exit status, and can also compare the files' contents and
 * permission bits afterwards. Workspace owns the directory, run_kelo forks and execs the binary
 * with pipes on all three standard streams, and run_cases joins the two so each Case starts from a
 * fresh workspace. The tests group cases by subcommand and outcome: check reports, check refusals,
 * format output, format refusals, and writing through a symbolic link.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The process's own environment, copied into the child's environment except for any
// KELO_IGNORE_INDENT entry.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A file or folder to place in the workspace. A path ending in '/' makes a folder and its text is
// unused. mode is applied after creation, and in Case::after it is the mode expected once the run
// is over.
struct File {
    std::string path;
    std::string text;
    fs::perms mode = fs::perms(0644);
};

// status stays -1 only when the pipes could not be created. Otherwise it holds the exit code, or
// 128 plus the signal number when the child was killed by a signal.
struct Output {
    std::string out;
    std::string err;
    int status = -1;
};

// args follow the binary path in argv and env entries are appended after the inherited ones. When
// input is empty, nothing is written and the child simply sees end of file on stdin.
struct Invocation {
    std::vector<std::string> args;
    std::string input = {};
    std::vector<std::string> env = {};
    // Runs as an unprivileged user, so that permission bits are obeyed even
    // when the tests run as root.
    bool unprivileged = false;
};

// The user and group id the child switches to when unprivileged is set and it starts as root.
constexpr uid_t NOBODY = 65534;

// The test runs `kelo` in `dir` with a clean KELO_IGNORE_INDENT, feeds it
// `input` and collects both output streams.
Output run_kelo(const fs::path& dir, const Invocation& call) {
    // Each pair is [read end, write end]: in feeds the child's stdin, while out and err carry its
    // stdout and stderr back.
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    // Strings and pointer arrays are built before fork, so the child only has to call dup2, close,
    // chdir, the id setters and execve. envp and argv point into env_text and arg_text, which must
    // stay alive until execve. Stripping KELO_IGNORE_INDENT means only call.env can set it, so the
    // default-indent cases don't depend on the caller's environment.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("KELO_IGNORE_INDENT=")) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), call.env.begin(), call.env.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // execve does no PATH search, so KELO_BIN has to be a path to the binary.
    std::vector<std::string> arg_text{KELO_BIN};
    arg_text.insert(arg_text.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    // In the child, the original pipe descriptors are closed after dup2. That leaves the child's
    // stdout and stderr as the only open write ends, so the parent sees end of file when the child
    // exits.
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // 126 marks a failed chdir or privilege drop and 127 a failed execve, so setup failures
        // show up in the status rather than in the streams.
        if (chdir(dir.c_str()) != 0) _exit(126);
        // The group is changed before the user, because once the user id is dropped the process
        // can no longer change its group.
        if (call.unprivileged && geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes the ends it does not use. If out[1] or err[1] stayed open here, read would
    // never return 0 and the loop below would not end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The inputs are small enough for the pipe; write them all, then read.
    if (!call.input.empty() && write(in[1], call.input.data(), call.input.size()) < 0) ADD_FAILURE() << "stdin";
    // Closing stdin gives the child end of file, which the "-" format cases need before they can
    // finish reading.
    close(in[1]);
    Output run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    // Both pipes are drained together with poll, so a child that fills one pipe while the parent
    // waits on the other cannot stall. open counts the streams not yet finished.
    for (int open = 2; open > 0;) {
        // A poll interrupted by a signal is retried. Any other failure stops reading, and the text
        // collected so far is kept.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A finished stream has fd -1; poll ignores negative descriptors and reports revents 0
            // for them.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // The child is reaped only after both streams have closed.
    waitpid(pid, &status, 0);
    // For example, a child killed by SIGKILL (9) reports status 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Owns a fresh directory under the system temp directory for one case, and removes it with
// everything inside on destruction.
class Workspace {
public:
    Workspace() {
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer.
        // It creates the directory with mode 0700, which is widened to 0755 so the unprivileged
        // user can enter it.
        std::string pattern = (fs::temp_directory_path() / "kelo-cli-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::permissions(root_, fs::perms(0755));
    }
    // Owner read, write and execute are added to every entry first, since entries created with no
    // permission bits could not otherwise be listed or deleted. A folder gets its bits before the
    // iterator descends into it, and errors are swallowed so the destructor never throws.
    ~Workspace() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

    // Paths are relative to the root and missing parent folders are created. The ofstream
    // temporary closes at the end of its statement, so the mode is set after the text is written;
    // a file or folder with no permissions can therefore still be filled first.
    void add(const File& file) {
        const fs::path path = root_ / file.path;
        if (file.path.ends_with("/")) {
            fs::create_directories(path);
        } else {
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << file.text;
        }
        fs::permissions(path, file.mode);
    }
    // Returns the file's bytes, or an empty string when it cannot be opened.
    std::string read(const std::string& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path root_;
};

// Shared sources: CLEAN yields no findings, FINDINGS yields one warning and one error reported as
// FINDINGS_TEXT, BROKEN is a parse error, and MESSY formats to TIDY.
const std::string CLEAN = "let greeting = \"hi\"\nconsole.log(greeting)\n";
const std::string FINDINGS = "let count: number = \"three\"\nconsole.log(count, missing)\n";
const std::string FINDINGS_TEXT =
    "findings.kelo:1:21: warning[kelo-type] Type 'string' is not assignable to type 'number'.\n"
    "findings.kelo:2:20: error[kelo-unresolved-name] no binding in scope for `missing`\n";
const std::string BROKEN = "let x = (1\n";
const std::string MESSY = "let  a=1\nconsole.log( a )\n";
const std::string TIDY = "let a = 1\nconsole.log(a)\n";
// An indented body: a block with indentation tokens, one long statement list
// when indentation is read as whitespace.
const std::string INDENTED = "fn f(a: number): number\n  return a\nconsole.log(f(1))\n";
// Nested to just under the parser's limit: every walk recurses this deep.
const std::string DEEP = "let a = " + std::string(995, '[') + std::string(995, ']') + "\nconsole.log(a)\n";
// The format output of INDENTED when indentation is ignored: the body and the call that follows it
// become one braced block.
const std::string INDENTED_AS_BRACES = "fn f(a: number): number {\n  return a\n  console.log(f(1))\n}\n";

// Files to create, the invocation, the expected stdout, stderr and exit status, and optional file
// checks after the run.
struct Case {
    const char* name;
    std::vector<File> files;
    Invocation call;
    std::string out;
    std::string err;
    int status;
    // Files as they must be afterwards (contents and permission bits).
    std::vector<File> after = {};
    // CLI11 words its own usage errors: those are matched as a substring.
    bool err_contains = false;
};

// Each case gets its own Workspace, so files never carry over between cases. SCOPED_TRACE tags
// every failure with the case name.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        for (const File& file : c.files) workspace.add(file);
        const Output run = run_kelo(workspace.root(), c.call);
        EXPECT_EQ(run.out, c.out);
        if (c.err_contains) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(run.status, c.status);
        // Only files listed in after are checked, comparing both content and mode. A File left at
        // its default therefore expects mode 0644.
        for (const File& file : c.after) {
            EXPECT_EQ(workspace.read(file.path), file.text) << file.path;
            EXPECT_EQ(fs::status(workspace.root() / file.path).permissions(), file.mode) << file.path;
        }
    }
}

// As these cases show, check exits 1 when any error is reported and 0 when only warnings or hints
// are.
TEST(KeloCheck, ReportsWhatTheServerPublishes) {
    run_cases({
        {"clean file", {{"clean.kelo", CLEAN}}, {{"check", "clean.kelo"}}, "1 file checked: 0 errors, 0 warnings, 0 hints\n", "", 0},
        {"findings sorted by position, error exits 1",
         {{"findings.kelo", FINDINGS}},
         {{"check", "findings.kelo"}},
         FINDINGS_TEXT + "1 file checked: 1 error, 1 warning, 0 hints\n",
         "",
         1},
        {"warnings and hints alone exit 0",
         {{"a.kelo", "let unused = 1\ntry { console.log(1) } catch (e) {}\n"}},
         {{"check"}},
         "a.kelo:1:5: hint[kelo-unused-variable] `unused` is declared but its value is never read\n"
         "a.kelo:2:31: hint[kelo-unused-variable] `e` is declared but its value is never read\n"
         "a.kelo:2:34: warning[kelo-empty-catch] Empty catch block; handle or rethrow the error.\n"
         "1 file checked: 0 errors, 1 warning, 2 hints\n",
         "",
         0},
        {"parse error has no code", {{"broken.kelo", BROKEN}}, {{"check"}},
         "broken.kelo:1:1: error Expected RParen, got EOF\n1 file checked: 1 error, 0 warnings, 0 hints\n", "", 1},
        {"json",
         {{"findings.kelo", FINDINGS}, {"broken.kelo", BROKEN}},
         {{"check", "--format", "json"}},
         "{\"files\":2,\"errors\":2,\"warnings\":1,\"infos\":0,\"hints\":0,\"diagnostics\":[\n"
         "{\"path\":\"broken.kelo\",\"line\":1,\"column\":1,\"endLine\":1,\"endColumn\":11,\"severity\":\"error\","
         "\"code\":null,\"message\":\"Expected RParen, got EOF\"},\n"
         "{\"path\":\"findings.kelo\",\"line\":1,\"column\":21,\"endLine\":1,\"endColumn\":28,\"severity\":\"warning\","
         "\"code\":\"kelo-type\",\"message\":\"Type 'string' is not assignable to type 'number'.\"},\n"
         "{\"path\":\"findings.kelo\",\"line\":2,\"column\":20,\"endLine\":2,\"endColumn\":27,\"severity\":\"error\","
         "\"code\":\"kelo-unresolved-name\",\"message\":\"no binding in scope for `missing`\"}\n]}\n",
         "",
         1},
        {"json without findings", {{"clean.kelo", CLEAN}}, {{"check", "--format", "json"}},
         "{\"files\":1,\"errors\":0,\"warnings\":0,\"infos\":0,\"hints\":0,\"diagnostics\":[]}\n", "", 0},
        {"github annotations escape properties and data",
         {{"dir,1/a.kelo", "let x = (1,\n"}},
         {{"check", "--format", "github"}},
         "::error file=dir%2C1/a.kelo,line=1,col=11,endLine=1,endColumn=12,title=kelo::Expected RParen, got Comma at Span { "
         "start: (1, 11), end: (1, 12) }\n"
         "1 file checked: 1 error, 0 warnings, 0 hints\n",
         "",
         1},
        {"folders: sorted, dependency and build folders skipped unless named",
         {{"src/b.kelo", CLEAN},
          {"src/a/z.kelo", CLEAN},
          {"node_modules/m.kelo", BROKEN},
          {".git/g.kelo", BROKEN},
          {"build-release/x.kelo", BROKEN},
          {"target/t.kelo", BROKEN},
          {"notes.txt", BROKEN}},
         {{"check"}},
         "2 files checked: 0 errors, 0 warnings, 0 hints\n",
         "",
         0},
        {"a skipped folder named explicitly is walked",
         {{"build-release/x.kelo", BROKEN}, {"src/b.kelo", CLEAN}},
         {{"check", "src", "build-release", "src/b.kelo"}},
         "build-release/x.kelo:1:1: error Expected RParen, got EOF\n2 files checked: 1 error, 0 warnings, 0 hints\n",
         "",
         1},
        {"nesting at the parser's limit", {{"deep.kelo", DEEP}}, {{"check"}},
         "1 file checked: 0 errors, 0 warnings, 0 hints\n", "", 0},
        {"--ignore-indent and KELO_IGNORE_INDENT read indentation alike",
         {{"i.kelo", INDENTED}},
         {{"format", "--ignore-indent", "i.kelo"}},
         INDENTED_AS_BRACES,
         "",
         0},
        {"the environment variable", {{"i.kelo", INDENTED}}, {{"format", "i.kelo"}, "", {"KELO_IGNORE_INDENT=1"}},
         INDENTED_AS_BRACES, "", 0},
        {"indentation tokens by default", {{"i.kelo", INDENTED}}, {{"format", "i.kelo"}}, INDENTED, "", 0},
    });
}

// Status 2 marks an input that could not be used; the readable files are still checked and
// counted. The permission case runs unprivileged so the zeroed modes bite even under root.
TEST(KeloCheck, RefusesBadInputWithStatusTwo) {
    run_cases({
        {"missing file: the others are still checked",
         {{"findings.kelo", FINDINGS}},
         {{"check", "findings.kelo", "nope.kelo"}},
         FINDINGS_TEXT + "1 file checked: 1 error, 1 warning, 0 hints\n",
         "kelo: nope.kelo: No such file or directory\n",
         2},
        {"folder without Kelo files", {{"docs/readme.md", "# hi"}}, {{"check", "docs"}},
         "0 files checked: 0 errors, 0 warnings, 0 hints\n", "kelo: docs: no .kelo files found\n", 2},
        {"binary file", {{"bin.kelo", std::string("let a\0 = 1", 10)}}, {{"check"}},
         "0 files checked: 0 errors, 0 warnings, 0 hints\n", "kelo: bin.kelo: binary file (contains NUL bytes)\n", 2},
        {"invalid UTF-8", {{"latin1.kelo", "let a = 1\nlet b = \"caf\xe9\"\n"}}, {{"check"}},
         "0 files checked: 0 errors, 0 warnings, 0 hints\n", "kelo: latin1.kelo: not valid UTF-8 (line 2)\n", 2},
        {"permission denied: file and folder",
         {{"secret.kelo", CLEAN, fs::perms::none}, {"locked/", "", fs::perms::none}, {"ok.kelo", CLEAN}},
         {.args = {"check", ".", "secret.kelo"}, .unprivileged = true},
         "1 file checked: 0 errors, 0 warnings, 0 hints\n",
         "kelo: locked: Permission denied\nkelo: secret.kelo: Permission denied\n",
         2},
        {"no subcommand", {}, {{}}, "", "A subcommand is required", 2, {}, true},
        {"unknown format", {}, {{"check", "--format", "xml"}}, "", "--format: Check xml value in {", 2, {}, true},
        {"unknown option", {}, {{"check", "--fix"}}, "", "not expected: --fix", 2, {}, true},
        {"version", {}, {{"--version"}}, std::string("kelo ") + KELO_VERSION + "\n", "", 0},
    });
}

// The after lists confirm that printing and --check leave files untouched, and that --write keeps
// mode 0640 on the rewritten file.
TEST(KeloFormat, PrintsChecksAndWrites) {
    run_cases({
        {"one file printed", {{"m.kelo", MESSY}}, {{"format", "m.kelo"}}, TIDY, "", 0, {{"m.kelo", MESSY}}},
        {"standard input", {}, {{"format", "-"}, MESSY}, TIDY, "", 0},
        {"nesting at the parser's limit", {{"deep.kelo", DEEP}}, {{"format", "--check"}}, "", "", 0},
        {"check lists what would change",
         {{"m.kelo", MESSY}, {"t.kelo", TIDY}, {"sub/m2.kelo", MESSY}},
         {{"format", "--check"}},
         "m.kelo\nsub/m2.kelo\n",
         "",
         1,
         {{"m.kelo", MESSY}}},
        {"check, nothing to change", {{"t.kelo", TIDY}}, {{"format", "--check", "t.kelo"}}, "", "", 0},
        {"write rewrites changed files and keeps their mode",
         {{"m.kelo", MESSY, fs::perms(0640)}, {"t.kelo", TIDY}},
         {{"format", "--write", "."}},
         "m.kelo\n",
         "",
         0,
         {{"m.kelo", TIDY, fs::perms(0640)}, {"t.kelo", TIDY}}},
    });
}

// In the --write cases, one refused, unreadable or missing file leaves every file as it was.
TEST(KeloFormat, RefusesWithoutWritingAnything) {
    run_cases({
        {"refused file printed", {{"b.kelo", BROKEN}}, {{"format", "b.kelo"}}, "",
         "kelo: b.kelo: cannot format: Expected RParen, got EOF\n", 2},
        {"refused standard input", {}, {{"format", "-"}, BROKEN}, "",
         "kelo: <stdin>: cannot format: Expected RParen, got EOF\n", 2},
        {"check: refusal outranks changes",
         {{"b.kelo", BROKEN}, {"m.kelo", MESSY}},
         {{"format", "--check"}},
         "m.kelo\n",
         "kelo: b.kelo: cannot format: Expected RParen, got EOF\n",
         2},
        {"write: one refused file, nothing written",
         {{"b.kelo", BROKEN}, {"m.kelo", MESSY}},
         {{"format", "--write"}},
         "",
         "kelo: b.kelo: cannot format: Expected RParen, got EOF\nkelo: no file was written\n",
         2,
         {{"m.kelo", MESSY}, {"b.kelo", BROKEN}}},
        {"write: one unreadable file, nothing written",
         {{"bin.kelo", std::string("\0", 1)}, {"m.kelo", MESSY}},
         {{"format", "--write"}},
         "",
         "kelo: bin.kelo: binary file (contains NUL bytes)\nkelo: no file was written\n",
         2,
         {{"m.kelo", MESSY}}},
        {"write: a missing path, nothing written",
         {{"m.kelo", MESSY}},
         {{"format", "--write", "m.kelo", "gone.kelo"}},
         "",
         "kelo: gone.kelo: No such file or directory\nkelo: no file was written\n",
         2,
         {{"m.kelo", MESSY}}},
        {"standard input not valid UTF-8", {}, {{"format", "-"}, "\xff\n"}, "",
         "kelo: <stdin>: not valid UTF-8 (line 1)\n", 2},
        {"printing takes one file", {{"a.kelo", TIDY}, {"b.kelo", TIDY}}, {{"format"}}, "",
         "kelo: printing formatted text takes one file or -; use --check or --write for several\n", 2},
        {"standard input cannot be written", {}, {{"format", "--write", "-"}}, "",
         "kelo: -: standard input can only be printed, not checked or written\n", 2},
        {"--check and --write together", {}, {{"format", "--check", "--write"}}, "", "--check excludes --write", 2, {},
         true},
    });
}

// link.kelo is a file symlink into real/ and alias is a folder symlink to real. Writing through
// link.kelo must change real/m.kelo while leaving link.kelo a symlink.
TEST(KeloFormat, WriteThroughASymbolicLinkKeepsTheLink) {
    Workspace workspace;
    workspace.add({"real/m.kelo", MESSY});
    fs::create_directory_symlink("real", workspace.root() / "alias");
    fs::create_symlink("real/m.kelo", workspace.root() / "link.kelo");
    const Output run = run_kelo(workspace.root(), {{"format", "--write", "link.kelo"}});
    EXPECT_EQ(run.out, "link.kelo\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(workspace.root() / "link.kelo"));
    EXPECT_EQ(workspace.read("real/m.kelo"), TIDY);
    // A walk takes linked files but does not enter linked folders (which may
    // form cycles): real/m.kelo and link.kelo, not alias/m.kelo.
    EXPECT_EQ(run_kelo(workspace.root(), {{"check"}}).out, "2 files checked: 0 errors, 0 warnings, 0 hints\n");
}

}  // namespace
