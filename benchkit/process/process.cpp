#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace benchkit {
namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// ---- interrupts -----------------------------------------------------------------------------

volatile std::sig_atomic_t noted_signal = 0;
int wake_read = -1, wake_write = -1;  // the handler's byte wakes poll()
double interrupt_grace_seconds = 5.0;
const int interrupt_signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void note_interrupt(int signal) {
    const int saved = errno;
    if (noted_signal == 0) noted_signal = signal;
    if (wake_write >= 0) {
        [[maybe_unused]] auto n = write(wake_write, "!", 1);
    }
    errno = saved;
}

// ---- the child ------------------------------------------------------------------------------

struct Pipe {
    int read_end = -1, write_end = -1;
};

bool open_pipe(Pipe& p) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read_end = fds[0];
    p.write_end = fds[1];
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

[[noreturn]] void child_fails(int report_fd) {
    int e = errno;
    [[maybe_unused]] auto n = write(report_fd, &e, sizeof e);
    _exit(127);
}

// The child side, between fork and exec: only async-signal-safe calls. The program gets a
// process group of its own, every signal at its default and none blocked, whatever benchkit
// ignores or catches.
[[noreturn]] void exec_child(const ProcessCommand& command, char* const* argv, int in_fd,
                             int out_fd, int err_fd, int report_fd) {
    make_child_standard();
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) child_fails(report_fd);
    if (!command.working_directory.empty() && chdir(command.working_directory.c_str()) != 0)
        child_fails(report_fd);
    execv(argv[0], argv);
    child_fails(report_fd);
}

// Writes the whole text to the child's stdin; a child that ends early closes the pipe, which
// is its business, so EPIPE is not an error of the runner.
void feed_stdin(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// One stream of the child: its pipe, the file that receives it and what is kept in memory.
struct Stream {
    int pipe = -1;
    int file = -1;
    std::filesystem::path file_name;
    std::string* kept = nullptr;
    std::uint64_t* bytes = nullptr;
};

bool open_output(Stream& s, const std::filesystem::path& name, std::string& error) {
    if (name.empty()) return true;
    s.file_name = name;
    s.file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (s.file < 0) {
        error = "cannot create " + name.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void note_file_error(std::string& file_error, const Stream& s, int error) {
    if (file_error.empty())
        file_error = "cannot write " + s.file_name.string() + ": " + std::strerror(error);
}

// The bytes go to the file as they come; the first failure is noted and the file given up,
// while the pipe is still drained so that the program is never blocked by it.
void take(Stream& s, const char* data, std::size_t size, std::size_t kept_bytes,
          std::string& file_error) {
    *s.bytes += size;
    if (s.kept->size() < kept_bytes)
        s.kept->append(data, std::min(size, kept_bytes - s.kept->size()));
    std::size_t done = 0;
    while (s.file >= 0 && done < size) {
        const ssize_t n = write(s.file, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            note_file_error(file_error, s, n < 0 ? errno : ENOSPC);
            close_fd(s.file);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void close_output(Stream& s, std::string& file_error) {
    if (s.file >= 0 && close(s.file) != 0) note_file_error(file_error, s, errno);
    s.file = -1;
}

// Whether the program (the group's leader) has ended, without reaping it: while it is a zombie
// its process group id cannot be taken by another process, so the group can still be signalled.
bool leader_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

void make_child_standard() {
    setpgid(0, 0);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void catch_interrupts(double grace_seconds) {
    interrupt_grace_seconds = grace_seconds;
    int fds[2];
    if (wake_write < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read = fds[0];
        wake_write = fds[1];
    }
    struct sigaction noting {};
    noting.sa_handler = note_interrupt;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    for (int s : interrupt_signals) sigaction(s, &noting, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int interrupt_signal() { return noted_signal; }

ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher) {
    ProcessResult result;
    if (noted_signal != 0) {
        result.interrupted_by = noted_signal;
        result.start_error = std::string("benchkit received SIG") + sigabbrev_np(noted_signal);
        return result;
    }
    std::vector<std::string> args;
    args.push_back(command.executable.string());
    args.insert(args.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Stream out{-1, -1, {}, &result.out, &result.out_bytes};
    Stream err{-1, -1, {}, &result.err, &result.err_bytes};
    if (!open_output(out, command.stdout_file, result.start_error) ||
        !open_output(err, command.stderr_file, result.start_error)) {
        close_fd(out.file);
        return result;
    }

    Pipe in, out_pipe, err_pipe, report;
    if (!open_pipe(out_pipe) || !open_pipe(err_pipe) || !open_pipe(report) ||
        (command.stdin_text && !open_pipe(in))) {
        result.start_error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    int child_stdin = command.stdin_text ? in.read_end : open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Writes to a stdin pipe that the child has closed must not kill the runner.
    std::signal(SIGPIPE, SIG_IGN);

    // An interrupt between fork and the child's own dispositions would run benchkit's handler
    // in the child: held back until both sides are set.
    sigset_t held, previous;
    sigemptyset(&held);
    for (int s : interrupt_signals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    const auto start = steady::now();
    pid_t pid = fork();
    if (pid == 0) {
        exec_child(command, argv.data(), child_stdin, out_pipe.write_end, err_pipe.write_end,
                   report.write_end);
    }
    const int fork_errno = errno;
    if (pid > 0) setpgid(pid, pid);  // also here, so that the group exists before any kill
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        result.start_error = std::string("fork: ") + std::strerror(fork_errno);
        return result;
    }

    if (command.stdin_text) {
        close_fd(in.read_end);
    } else {
        close(child_stdin);
    }
    close_fd(out_pipe.write_end);
    close_fd(err_pipe.write_end);
    close_fd(report.write_end);

    int exec_errno = 0;
    ssize_t got;
    do {
        got = read(report.read_end, &exec_errno, sizeof exec_errno);
    } while (got < 0 && errno == EINTR);
    close_fd(report.read_end);
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        waitpid(pid, nullptr, 0);
        close_fd(out_pipe.read_end);
        close_fd(err_pipe.read_end);
        close_fd(in.write_end);
        close_output(out, result.file_error);
        close_output(err, result.file_error);
        result.start_error = command.executable.string() + ": " + std::strerror(exec_errno);
        return result;
    }
    result.started = true;

    if (command.stdin_text) {
        feed_stdin(in.write_end, *command.stdin_text);
        close_fd(in.write_end);
    }

    // The program's end wakes poll() through a pidfd; without one, a short poll interval.
    int pid_fd = static_cast<int>(pidfd_open(pid, 0));
    out.pipe = out_pipe.read_end;
    err.pipe = err_pipe.read_end;
    bool ended = false;
    double ended_at = 0;
    std::optional<double> kill_at;  // after an interrupt was passed on: when SIGKILL follows
    char buffer[65536];
    for (;;) {
        if (!ended && leader_ended(pid)) {
            ended = true;
            ended_at = result.wall_seconds = seconds_since(start);
            // What it left behind in its group would hold the pipes open and run on.
            kill(-pid, SIGKILL);
            close_fd(pid_fd);
        }
        if (ended && out.pipe < 0 && err.pipe < 0) break;
        // A process that left the group (a new session) may hold the pipes for ever.
        if (ended && seconds_since(start) - ended_at > 2.0) break;

        const double elapsed = seconds_since(start);
        int wait_ms = ended || pid_fd >= 0 ? 1000 : 20;
        if (!ended && command.timeout_seconds > 0) {
            const double left = command.timeout_seconds - elapsed;
            if (left <= 0) {
                kill(-pid, SIGKILL);
                result.timed_out = true;
            } else if (left < 1.0) {
                wait_ms = std::min(wait_ms, static_cast<int>(left * 1000) + 1);
            }
        }
        if (!ended && noted_signal != 0 && result.interrupted_by == 0) {
            result.interrupted_by = noted_signal;
            kill(-pid, noted_signal);
            kill_at = elapsed + interrupt_grace_seconds;
        }
        if (!ended && kill_at) {
            if (elapsed >= *kill_at) {
                kill(-pid, SIGKILL);
            } else {
                wait_ms = std::min(wait_ms, static_cast<int>((*kill_at - elapsed) * 1000) + 1);
            }
        }

        pollfd fds[4] = {{out.pipe, POLLIN, 0},
                         {err.pipe, POLLIN, 0},
                         {pid_fd, POLLIN, 0},
                         {result.interrupted_by == 0 ? wake_read : -1, POLLIN, 0}};
        int ready = poll(fds, 4, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            Stream& s = i == 0 ? out : err;
            if (s.pipe < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(s.pipe, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close_fd(s.pipe);
                continue;
            }
            take(s, buffer, static_cast<std::size_t>(n), command.kept_bytes, result.file_error);
        }
        if (ready > 0 && fds[3].revents != 0) {
            char drained[16];
            while (read(wake_read, drained, sizeof drained) > 0) {
            }
        }
        if (watcher) watcher(seconds_since(start), result.out);
    }
    close_fd(out.pipe);
    close_fd(err.pipe);
    close_fd(pid_fd);
    close_output(out, result.file_error);
    close_output(err, result.file_error);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) result.wall_seconds = seconds_since(start);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string describe_ending(const ProcessResult& result) {
    if (!result.started) return "could not be started: " + result.start_error;
    if (result.timed_out) return "ran longer than its time limit and was stopped";
    std::string how;
    if (result.signal != 0) {
        how = "killed by signal " + std::to_string(result.signal) + " (" +
              strsignal(result.signal) + ")";
    } else {
        how = "ended with status " + std::to_string(result.exit_status);
    }
    if (result.interrupted_by != 0) {
        how = std::string("was stopped because benchkit received SIG") +
              sigabbrev_np(result.interrupted_by) + " (" + how + ")";
    }
    return how;
}

}  // namespace benchkit
