/*
 * Runs a program as a child process and collects its output, its way of ending and its wall time.
 * run_process opens the pipes and forks; the child connects its standard streams and calls exec,
 * while the parent waits on a separate report pipe to learn whether that worked. The parent then
 * feeds standard input, polls both output pipes until they close or the time limit passes, and
 * reaps the child. describe_ending puts the result into words.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>

namespace benchkit {
namespace {

using steady = std::chrono::steady_clock;

// The steady clock is unaffected by changes to the system time, so limits and durations hold.
double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// -1 marks an end that is not open, which lets close_fd be called on it without effect.
struct Pipe {
    int read_end = -1, write_end = -1;
};

bool open_pipe(Pipe& p) {
    int fds[2];
    // Close-on-exec makes the child's extra copies vanish when the program starts. The report pipe
    // depends on it, as its closing is the sign that exec succeeded.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read_end = fds[0];
    p.write_end = fds[1];
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    // Forgetting the number prevents a second close from hitting an unrelated file that has since
    // received it.
    fd = -1;
}

// The child side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const ProcessCommand& command, char* const* argv, int in_fd,
                             int out_fd, int err_fd, int report_fd) {
    // The copies made by dup2 do not inherit close-on-exec, so streams 0, 1 and 2 stay open in the
    // new program.
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
        int e = errno;
        [[maybe_unused]] auto n = write(report_fd, &e, sizeof e);
        // _exit leaves out the exit handlers and stream buffers inherited from the parent, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    // The change comes before exec, so a relative executable path is looked up from the new
    // directory.
    if (!command.working_directory.empty() && chdir(command.working_directory.c_str()) != 0) {
        int e = errno;
        [[maybe_unused]] auto n = write(report_fd, &e, sizeof e);
        _exit(127);
    }
    // Returns only on failure, and does not search PATH.
    execv(argv[0], argv);
    int e = errno;
    [[maybe_unused]] auto n = write(report_fd, &e, sizeof e);
    _exit(127);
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
        // A pipe may accept only part of the text, so the next write continues from here.
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher) {
    ProcessResult result;
    std::vector<std::string> args;
    args.push_back(command.executable.string());
    args.insert(args.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into args, which must not change after this. Building the list before fork
    // also spares the child any memory allocation.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::ofstream out_file, err_file;
    if (!command.stdout_file.empty()) out_file.open(command.stdout_file, std::ios::binary);
    if (!command.stderr_file.empty()) err_file.open(command.stderr_file, std::ios::binary);

    Pipe in, out, err, report;
    if (!open_pipe(out) || !open_pipe(err) || !open_pipe(report) ||
        (command.stdin_text && !open_pipe(in))) {
        result.start_error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    int child_stdin = command.stdin_text ? in.read_end : open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Writes to a stdin pipe that the child has closed must not kill the runner.
    std::signal(SIGPIPE, SIG_IGN);

    // Taken before fork, so the wall time and the time limit include starting the process.
    const auto start = steady::now();
    pid_t pid = fork();
    if (pid < 0) {
        result.start_error = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0)
        exec_child(command, argv.data(), child_stdin, out.write_end, err.write_end,
                   report.write_end);

    if (command.stdin_text) {
        close_fd(in.read_end);
    } else {
        close(child_stdin);
    }
    // The parent has to give up its own write ends, or the reads below would never see end of
    // file.
    close_fd(out.write_end);
    close_fd(err.write_end);
    close_fd(report.write_end);

    int exec_errno = 0;
    ssize_t got;
    do {
        // Blocks until the child's fate is known: a successful exec closes the pipe and gives 0
        // bytes, a failed step delivers its errno.
        got = read(report.read_end, &exec_errno, sizeof exec_errno);
    } while (got < 0 && errno == EINTR);
    close_fd(report.read_end);
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        // The failed child still has to be reaped, or it would remain as a zombie.
        waitpid(pid, nullptr, 0);
        close_fd(out.read_end);
        close_fd(err.read_end);
        close_fd(in.write_end);
        result.start_error = command.executable.string() + ": " + std::strerror(exec_errno);
        return result;
    }
    result.started = true;

    if (command.stdin_text) {
        feed_stdin(in.write_end, *command.stdin_text);
        // Closing the pipe is what gives the child end of file on its input.
        close_fd(in.write_end);
    }

    pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int wait_ms = 1000;
        if (command.timeout_seconds > 0) {
            double left = command.timeout_seconds - seconds_since(start);
            if (left <= 0) {
                kill(pid, SIGKILL);
                result.timed_out = true;
                break;
            }
            // In the last second the wait shrinks to the time left: 0.25 s gives 251 ms. The extra
            // millisecond keeps a tiny remainder from becoming 0 and spinning.
            if (left < 1.0) wait_ms = static_cast<int>(left * 1000) + 1;
        }
        int ready = poll(fds, 2, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // poll skips negative descriptors, so a stream that has ended can stay in the array.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // 0 means that the write ends are all closed; a read error ends the stream in the same
            // way.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            std::string& text = i == 0 ? result.out : result.err;
            std::ofstream& file = i == 0 ? out_file : err_file;
            text.append(buffer, static_cast<std::size_t>(n));
            // Flushed after each piece, so the file can be followed while the program runs.
            if (file.is_open()) file.write(buffer, n).flush();
        }
        // Runs on this same thread, so output is not read until the watcher returns.
        if (watcher) watcher(seconds_since(start), result.out);
    }
    for (auto& f : fds) close_fd(f.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.wall_seconds = seconds_since(start);
    // A child ended by a signal has no exit status, and the field keeps its -1.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string describe_ending(const ProcessResult& result) {
    if (!result.started) return "could not be started: " + result.start_error;
    // Tested before the signal, because stopping a program at its limit also leaves SIGKILL in the
    // result.
    if (result.timed_out) return "ran longer than its time limit and was stopped";
    if (result.signal != 0) {
        return "killed by signal " + std::to_string(result.signal) + " (" +
               strsignal(result.signal) + ")";
    }
    return "ended with status " + std::to_string(result.exit_status);
}

}  // namespace benchkit
