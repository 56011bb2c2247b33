/*
 * Runs a program with standard input from /dev/null and captures its standard output and error
 * through two close-on-exec pipes. Both pipes are watched with poll until they close, the deadline
 * passes, or standard output exceeds its limit. The child starts in its own process group, with an
 * empty signal mask and SIGPIPE reset to default, so an abort can SIGKILL the whole group and then
 * reap the child. Once both pipes close, waitpid is polled until the child exits or the deadline
 * passes. The call succeeds only on exit status 0 and then yields standard output; otherwise the
 * error names the status or signal and adds up to 64 KiB of trimmed standard error.
 */
#include "virovave_cargo_bindgen/process.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kelo::cargo_bindgen::process {

namespace {

using Clock = std::chrono::steady_clock;

// Cargo's own error text is what a user needs; a runaway program's is capped
// so it cannot fill memory.
constexpr std::size_t MAX_STDERR = 64 * 1024;

std::string os_message(int error) { return std::generic_category().message(error); }

// For example, 30000 ms reads "30 s" and 1500 ms reads "1500 ms".
std::string describe_duration(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// Owns one descriptor, with -1 meaning none. A move leaves the source at -1, so each descriptor is
// closed exactly once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

std::expected<Pipe, std::string> make_pipe() {
    int fds[2];
    // Close-on-exec, so that a program another thread starts meanwhile does not
    // inherit our write end and keep the pipe open past our child's exit.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_message(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnSetup {
public:
    // Both objects are destroyed in the destructor, so every return from run_capture releases
    // them.
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Trailing newlines, carriage returns and spaces are cut from the error text. For example, exit
// 101 with standard error "error: x\n" gives "`cargo` exited with status 101: error: x".
std::string describe_failure(const std::string& program, int status, std::string err) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r' || err.back() == ' ')) err.pop_back();
    std::string message = "`" + program + "`";
    if (WIFEXITED(status))
        message += " exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        message += " was ended by signal " + std::to_string(WTERMSIG(status));
    else
        message += " failed";
    if (!err.empty()) message += ": " + err;
    return message;
}

// A negative pid signals the process group with that id. Since the child was started as its own
// group leader, that is the child and everything it started. The child is then signalled again by
// its own pid.
void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Retries only on EINTR. Reaping here keeps the killed child from lingering as a zombie.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::expected<std::string, std::string> run_capture(const std::vector<std::string>& argv, const Limits& limits) {
    // Refused before any pipe is made, so nothing needs closing.
    if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no program to run"));
    const std::string& program = argv.front();

    auto out = make_pipe();
    if (!out) return std::unexpected("cannot run `" + program + "`: " + out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected("cannot run `" + program + "`: " + err.error());

    // stdin comes from /dev/null, so a program that prompts sees end of input instead of waiting.
    // The write ends of the pipes become the child's stdout and stderr.
    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), STDERR_FILENO);
    // Its own process group, so that a timeout also ends what it started; and
    // default signal handling, whatever this process ignores or blocks.
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    // Only SIGPIPE is reset to default: a signal this process ignores would stay ignored across
    // exec.
    sigaddset(&default_signals, SIGPIPE);
    ::posix_spawnattr_setpgroup(&setup.attr, 0);
    ::posix_spawnattr_setsigmask(&setup.attr, &no_signals);
    ::posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
    ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers borrow the strings in `argv`, which outlive the spawn. The const_cast only fits
    // the char* parameter, and the null entry ends the list.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp searches PATH for a name without a slash and passes this process's environment
    // on. It returns an error number instead of setting errno.
    const int spawn_error = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ);
    if (spawn_error != 0) return std::unexpected("cannot run `" + program + "`: " + os_message(spawn_error));
    // The parent's copies of the write ends must close. Otherwise read never reaches end of file,
    // `open_streams` never falls to zero, and every call would run until the deadline.
    out->write.reset();
    err->write.reset();

    const auto deadline = Clock::now() + limits.timeout;
    std::string stdout_text, stderr_text;
    pollfd fds[2] = {{out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
    int open_streams = 2;
    std::optional<std::string> abort_reason;
    char buffer[1 << 16];
    while (open_streams > 0 && !abort_reason) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            abort_reason = "did not finish within " + describe_duration(limits.timeout) + " and was killed";
            break;
        }
        // The wait is capped at 1,000,000 ms so it fits poll's int timeout; `left` is recomputed
        // on each pass.
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            abort_reason = "could not be watched: " + os_message(errno);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative fd, so a closed stream drops out. A hang-up without data
            // makes read return 0, and the stream is counted as closed.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open_streams;
                continue;
            }
            const auto chunk = static_cast<std::size_t>(n);
            if (i == 0) {
                // Hitting the limit stops the read loop; the child is killed below rather than
                // left blocked on a full pipe.
                if (stdout_text.size() + chunk > limits.max_stdout) {
                    abort_reason = "wrote more than " + std::to_string(limits.max_stdout) +
                                   " bytes to standard output and was killed";
                    break;
                }
                stdout_text.append(buffer, chunk);
            } else if (stderr_text.size() < MAX_STDERR) {
                stderr_text.append(buffer, std::min(chunk, MAX_STDERR - stderr_text.size()));
            }
        }
    }

    // Both streams closed: the program is ending, but may still linger; it
    // gets what is left of its time.
    int status = 0;
    if (!abort_reason) {
        for (;;) {
            // WNOHANG with 5 ms sleeps keeps the deadline in force while the child finishes after
            // closing its streams.
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) {
                return std::unexpected("`" + program + "` could not be waited for: " + os_message(errno));
            }
            if (Clock::now() >= deadline) {
                abort_reason = "did not finish within " + describe_duration(limits.timeout) + " and was killed";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Every abort kills the group and reaps the child before returning, so no process outlives the
    // call.
    if (abort_reason) {
        kill_group(pid);
        wait_for(pid);
        return std::unexpected("`" + program + "` " + *abort_reason);
    }
    // Exit by a signal or with a non-zero status is a failure; on success the collected standard
    // error is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(describe_failure(program, status, std::move(stderr_text)));
    return stdout_text;
}

}  // namespace kelo::cargo_bindgen::process
