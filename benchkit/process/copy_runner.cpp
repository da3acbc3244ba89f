/*
 * Runs several programs side by side, each pinned to its own given processor, and collects the
 * output, times and exit of each. run_copies forks the copies one by one, and each prepares itself
 * in start_copy and then blocks on one shared release pipe; closing that pipe starts them
 * together. A single poll loop then drains their output, enforces time limits, passes on
 * interrupts and reaps whatever has ended through finish. A failure before the release kills the
 * copies already forked and marks every result as not started. Children, results and commands
 * share one index throughout.
 */
#include "process/copy_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace benchkit {
namespace {

using steady = std::chrono::steady_clock;

// The usual capacity of a Linux pipe. Standard input is written before the copies are released, so
// a longer text could block the runner while the copy waits for that same runner.
constexpr std::size_t pipe_capacity = 65536;
// From an interrupt passed on to the copies to SIGKILL, as for a single program.
constexpr double interrupt_grace_seconds = 5.0;

// What the child reports through its report pipe when a step before exec fails.
enum ChildStep : int { pin_step = 1, streams_step, folder_step, release_step, exec_step };

// Sent as raw bytes between two processes of the same program. It is small enough for a pipe to
// take in one piece, so the reader gets either the whole record or none of it.
struct ChildReport {
    int step = 0;
    int error = 0;
};

// Resets the caller's variable, so cleanup paths may call it twice without closing a descriptor
// number that has since been given to something else.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Close-on-exec keeps the pipes out of the started programs. It also makes a successful exec
// visible, as the report pipe's last write end closes at that moment.
bool make_pipe(int& read_end, int& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
}

// The child side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void report_and_exit(int report_fd, int step) {
    ChildReport report{step, errno};
    [[maybe_unused]] auto n = write(report_fd, &report, sizeof report);
    _exit(127);
}

// Takes argv ready-made, because building it here would allocate memory between fork and exec.
// Pinning comes first and survives exec, so the program runs on its processor from its first
// instruction. dup2 gives descriptors 0 to 2 without the close-on-exec flag, while the originals
// vanish at exec.
[[noreturn]] void start_copy(const CopyCommand& copy, char* const* argv, int in_fd, int out_fd,
                             int err_fd, int report_fd, int release_read, int release_write) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (copy.cpu < 0 || copy.cpu >= CPU_SETSIZE) {
        errno = EINVAL;
        report_and_exit(report_fd, pin_step);
    }
    CPU_SET(copy.cpu, &mask);
    if (sched_setaffinity(0, sizeof mask, &mask) != 0) report_and_exit(report_fd, pin_step);
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
        report_and_exit(report_fd, streams_step);
    const auto& folder = copy.command.working_directory;
    if (!folder.empty() && chdir(folder.c_str()) != 0) report_and_exit(report_fd, folder_step);
    // A process group of its own, so that a time limit or an interrupt reaches all it starts;
    // nothing of the runner's own signal handling.
    make_child_standard();
    // Wait for the release: the runner closes its end once every copy is ready.
    close(release_write);
    char byte;
    ssize_t got;
    while ((got = read(release_read, &byte, 1)) < 0 && errno == EINTR) {
    }
    // Only end of file counts as the release, because nothing is ever written to this pipe. A read
    // error is reported instead of starting the program early.
    if (got != 0) report_and_exit(report_fd, release_step);
    execv(argv[0], argv);
    report_and_exit(report_fd, exec_step);
}

std::string step_text(int step) {
    switch (step) {
        case pin_step:
            return "cannot be pinned to its processor";
        case streams_step:
            return "cannot set up its standard streams";
        case folder_step:
            return "cannot enter its folder";
        case release_step:
            return "was not released";
        default:
            return "cannot be executed";
    }
}

// The runner's side of one copy. A descriptor of -1 is closed or was never opened, and the poll
// loop passes over it. argv points into the strings of args, so args must not change once argv is
// filled.
struct Child {
    pid_t pid = -1;
    int pidfd = -1;
    int out = -1, err = -1, report = -1;
    std::ofstream out_file, err_file;
    bool ended = false;
    std::vector<std::string> args;
    std::vector<char*> argv;
};

// Every byte goes to the copy's file as it comes (the first failure is noted and that file
// given up, the pipe still drained); at most kept_bytes stay in memory.
void read_available(Child& child, CopyResult& result, int& fd, bool is_out,
                    const CopyCommand& command) {
    char buffer[65536];
    ProcessResult& p = result.process;
    for (;;) {
        // Reads until the pipe is empty, which needs the non-blocking mode set after fork; a
        // blocking descriptor would hold up the other copies here. End of file or a real error
        // closes the descriptor and takes it out of the poll set.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            close_fd(fd);
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        std::string& kept = is_out ? p.out : p.err;
        (is_out ? p.out_bytes : p.err_bytes) += size;
        // The byte count grows by the full size even when memory takes less. With kept_bytes at
        // 100 and 80 already kept, a read of 50 appends 20 but counts 50.
        if (kept.size() < command.command.kept_bytes)
            kept.append(buffer, std::min(size, command.command.kept_bytes - kept.size()));
        std::ofstream& file = is_out ? child.out_file : child.err_file;
        const auto& path = is_out ? command.command.stdout_file : command.command.stderr_file;
        if (path.empty() || !file.is_open()) continue;
        // Flushing after each read brings a write error to light here, where errno is still at
        // hand for the message. Closing the file makes the is_open test above skip it from then
        // on.
        if (!file.write(buffer, n).flush()) {
            if (p.file_error.empty())
                p.file_error = "cannot write " + path.string() + ": " + std::strerror(errno);
            file.close();
        }
    }
}

// A full record means that a step failed. End of file without one is taken as a successful exec,
// which closed the write end, and the copy's wall time then counts from the moment the runner
// notices it.
void take_report(Child& child, CopyResult& result, const CopyCommand& command, double now) {
    ChildReport report;
    ssize_t got;
    while ((got = read(child.report, &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close_fd(child.report);
    if (got == static_cast<ssize_t>(sizeof report)) {
        result.process.started = false;
        result.process.start_error = command.command.executable.string() + " " +
                                     step_text(report.step) + ": " + std::strerror(report.error);
        return;
    }
    result.process.started = true;
    result.started_seconds = now;
}

// The two microsecond parts are summed before the division and may pass a million: 1 s 600000 µs
// plus 0 s 700000 µs gives 1 + 1.3 = 2.3 seconds.
double cpu_seconds_of(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ends a copy that has exited: its status, its processor time and the output still in its pipes.
void finish(Child& child, CopyResult& result, const CopyCommand& command, int status,
            const rusage& usage, double now) {
    // The report has to be taken before the wall time is worked out below, since it sets both
    // started and started_seconds. A copy can end in the same pass of the loop in which its report
    // arrives, leaving it unread until now.
    if (child.report >= 0) take_report(child, result, command, now);
    // Being non-blocking, these reads return even if some process still holds the write end open;
    // the descriptors are then closed regardless.
    if (child.out >= 0) read_available(child, result, child.out, true, command);
    if (child.err >= 0) read_available(child, result, child.err, false, command);
    close_fd(child.out);
    close_fd(child.err);
    close_fd(child.pidfd);
    for (std::ofstream* file : {&child.out_file, &child.err_file}) {
        if (!file->is_open()) continue;
        file->close();
        // Closing writes out what is left, so it can fail on its own. An earlier and more precise
        // message is kept.
        if (!*file && result.process.file_error.empty())
            result.process.file_error = "cannot close the output files of its run";
    }
    child.ended = true;
    result.running = false;
    result.ended_seconds = now;
    result.cpu_seconds = cpu_seconds_of(usage);
    // Measured from the copy's own start and not from the release: started at 0.5 and ended at 2.0
    // gives 1.5 seconds. A copy that never started keeps its initial value.
    if (result.process.started) result.process.wall_seconds = now - result.started_seconds;
    if (WIFEXITED(status)) result.process.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.process.signal = WTERMSIG(status);
}

// Kills and reaps the children forked so far, before any was released.
void abandon(std::vector<std::unique_ptr<Child>>& children) {
    for (auto& c : children) {
        // A child whose pipes or fork failed still has pid -1, and negating that would send the
        // signal to process 1.
        if (c->pid > 0) {
            kill(-c->pid, SIGKILL);
            while (waitpid(c->pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        close_fd(c->pidfd);
        close_fd(c->out);
        close_fd(c->err);
        close_fd(c->report);
    }
}

}  // namespace

std::vector<CopyResult> run_copies(const std::vector<CopyCommand>& copies,
                                   const CopiesWatcher& watcher) {
    std::vector<CopyResult> results(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) results[i].cpu = copies[i].cpu;
    // Overwrites what the loop may already have set, such as running for copies forked earlier, so
    // the caller sees all copies as not started for the same reason.
    auto fail_all = [&](const std::string& why) {
        for (auto& r : results) {
            r.process.started = false;
            r.process.start_error = why;
            r.running = false;
        }
        return results;
    };
    // An interrupt that came before the call starts nothing, and each result still says which
    // signal it was.
    if (interrupt_signal() != 0) {
        for (auto& r : results) r.process.interrupted_by = interrupt_signal();
        return fail_all(std::string("benchkit received SIG") + sigabbrev_np(interrupt_signal()));
    }
    for (const auto& c : copies) {
        if (c.command.stdin_text && c.command.stdin_text->size() > pipe_capacity)
            return fail_all("standard input longer than a pipe holds");
    }
    // Writes to a stdin pipe that a child has closed must not kill the runner.
    std::signal(SIGPIPE, SIG_IGN);

    int release_read = -1, release_write = -1;
    if (!make_pipe(release_read, release_write))
        return fail_all(std::string("pipe: ") + std::strerror(errno));

    std::vector<std::unique_ptr<Child>> children;
    // Turns false as soon as one pidfd cannot be opened; from then on no pidfd is polled and all
    // copies are watched by asking.
    bool pidfds = true;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const CopyCommand& copy = copies[i];
        auto child = std::make_unique<Child>();
        child->args.push_back(copy.command.executable.string());
        child->args.insert(child->args.end(), copy.command.arguments.begin(),
                           copy.command.arguments.end());
        // Done after args is complete, since a growing vector may move its strings. execv needs
        // the closing null pointer.
        for (auto& a : child->args) child->argv.push_back(a.data());
        child->argv.push_back(nullptr);
        if (!copy.command.stdout_file.empty())
            child->out_file.open(copy.command.stdout_file, std::ios::binary);
        if (!copy.command.stderr_file.empty())
            child->err_file.open(copy.command.stderr_file, std::ios::binary);
        if (!copy.command.stdout_file.empty() && !child->out_file)
            results[i].process.file_error = "cannot create " + copy.command.stdout_file.string();
        if (!copy.command.stderr_file.empty() && !child->err_file)
            results[i].process.file_error = "cannot create " + copy.command.stderr_file.string();

        int in_read = -1, in_write = -1, out_write = -1, err_write = -1, report_write = -1;
        const bool has_input = copy.command.stdin_text.has_value();
        if (!make_pipe(child->out, out_write) || !make_pipe(child->err, err_write) ||
            !make_pipe(child->report, report_write) ||
            (has_input && !make_pipe(in_read, in_write)) ||
            (!has_input && (in_read = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)) {
            // The message is built before the cleanup, whose close calls could change errno. The
            // chain stops at its first failure, so some descriptors are still -1, which close_fd
            // ignores.
            const std::string why = std::string("pipe: ") + std::strerror(errno);
            for (int* fd : {&in_read, &in_write, &out_write, &err_write, &report_write})
                close_fd(*fd);
            children.push_back(std::move(child));
            abandon(children);
            close_fd(release_read);
            close_fd(release_write);
            return fail_all(why);
        }
        // An interrupt between fork and the child's own dispositions would run benchkit's
        // handler in the child: held back until both sides are set.
        sigset_t held, previous;
        sigemptyset(&held);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
        const pid_t pid = fork();
        if (pid == 0) {
            start_copy(copy, child->argv.data(), in_read, out_write, err_write, report_write,
                       release_read, release_write);
        }
        // Saved at once, because the calls before the error check can overwrite it.
        const int fork_errno = errno;
        if (pid > 0) setpgid(pid, pid);  // also here, so that the group exists before any kill
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // The runner must not keep the child's ends: with its own write ends open, the output
        // pipes would never reach end of file and a successful exec would never show on the report
        // pipe.
        for (int* fd : {&in_read, &out_write, &err_write, &report_write}) close_fd(*fd);
        if (pid < 0) {
            const std::string why = std::string("fork: ") + std::strerror(fork_errno);
            close_fd(in_write);
            children.push_back(std::move(child));
            abandon(children);
            close_fd(release_read);
            close_fd(release_write);
            return fail_all(why);
        }
        child->pid = pid;
        if (has_input) {
            // Fits the pipe (checked above), so it lands before the child reads it.
            const std::string& text = *copy.command.stdin_text;
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = write(in_write, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                // A copy that already failed a step has closed its end, so the write gives EPIPE.
                // That is no error here, as the cause arrives through the report pipe.
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            // Lets the program see end of file after the text. The child's inherited copy of this
            // end closes at exec.
            close_fd(in_write);
        }
        // Only the runner's read ends change, so the programs still write to ordinary blocking
        // pipes. The report pipe stays blocking and is read once poll marks it or the copy has
        // ended.
        for (int fd : {child->out, child->err}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        child->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pidfds = pidfds && child->pidfd >= 0;
        results[i].running = true;
        children.push_back(std::move(child));
    }

    // The zero point for all times in the results and for the time limits, taken just before the
    // release so that no copy can start earlier than 0.
    const auto release = steady::now();
    auto now = [&] { return std::chrono::duration<double>(steady::now() - release).count(); };
    close_fd(release_read);
    close_fd(release_write);  // every copy leaves its read() at once

    double last_watch = 0;
    std::optional<double> kill_at;  // after an interrupt was passed on: when SIGKILL follows
    std::size_t running = children.size();
    while (running > 0) {
        // Built anew in each pass, because descriptors close and copies end in between. owner[f]
        // belongs to fds[f]; its second number is 0 for output, 1 for errors, 2 for the report and
        // 3 for the pidfd.
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, int>> owner;  // copy, which descriptor
        for (std::size_t i = 0; i < children.size(); ++i) {
            Child& c = *children[i];
            if (c.ended) continue;
            const int mine[] = {c.out, c.err, c.report, pidfds ? c.pidfd : -1};
            for (int k = 0; k < 4; ++k) {
                if (mine[k] < 0) continue;
                fds.push_back({mine[k], POLLIN, 0});
                owner.emplace_back(i, k);
            }
        }
        double wait = std::max(0.0, 1.0 - (now() - last_watch));
        // Without pidfds an ended copy is found by asking, a hundred times a second.
        if (!pidfds) wait = std::min(wait, 0.01);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const double limit = copies[i].command.timeout_seconds;
            // A limit of zero or less means none. timed_out keeps the kill from being repeated
            // while the copy waits to be reaped further down.
            if (children[i]->ended || limit <= 0 || results[i].process.timed_out) continue;
            const double left = limit - now();
            if (left <= 0) {
                kill(-children[i]->pid, SIGKILL);
                results[i].process.timed_out = true;
            } else {
                // The nearest deadline shortens the sleep: with a limit of 10 seconds and 9.75
                // gone, poll waits at most 0.25 seconds.
                wait = std::min(wait, left);
            }
        }
        // An interrupt of benchkit goes on to every copy still running; SIGKILL follows.
        if (interrupt_signal() != 0 && !kill_at) {
            // Setting kill_at also marks the signal as passed on, so this happens once. An
            // interrupt noticed at 3 seconds leaves the copies until 8 to end by themselves.
            kill_at = now() + interrupt_grace_seconds;
            for (std::size_t i = 0; i < children.size(); ++i) {
                if (children[i]->ended) continue;
                results[i].process.interrupted_by = interrupt_signal();
                kill(-children[i]->pid, interrupt_signal());
            }
        }
        if (kill_at) {
            if (now() >= *kill_at) {
                for (const auto& c : children) {
                    if (!c->ended) kill(-c->pid, SIGKILL);
                }
            } else {
                wait = std::min(wait, *kill_at - now());
            }
        }
        // The cast drops fractions of a millisecond, so one is added to avoid waking just before a
        // deadline: 0.25 s becomes 251 ms, and 0.0004 s becomes 1 ms and not 0. A wait of 0 stays
        // 0.
        const int ready =
            poll(fds.data(), fds.size(), static_cast<int>(wait * 1000) + (wait > 0 ? 1 : 0));
        // EINTR is the normal result of a signal reaching the runner, and the next pass then
        // handles the interrupt. Any other error leaves the loop for the cleanup at the end.
        if (ready < 0 && errno != EINTR) break;
        bool one_ended = false;
        for (std::size_t f = 0; f < fds.size() && ready > 0; ++f) {
            if (fds[f].revents == 0) continue;
            const auto [i, k] = owner[f];
            Child& c = *children[i];
            if (c.ended) continue;
            // A pidfd, number 3, needs no action of its own: it only wakes poll, and the loop
            // below finds out which copy has ended.
            if (k == 0) read_available(c, results[i], c.out, true, copies[i]);
            if (k == 1) read_available(c, results[i], c.err, false, copies[i]);
            if (k == 2) take_report(c, results[i], copies[i], now());
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            Child& c = *children[i];
            if (c.ended) continue;
            // Ended, not reaped yet: while it is a zombie its group id stays its own, so what
            // it left running in the group can still be stopped.
            siginfo_t info{};
            // With WNOHANG the call also returns 0 when nothing has ended, leaving si_pid at 0,
            // hence the comparison with the pid. WNOWAIT leaves the status for wait4 to collect.
            if (waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == c.pid)
                kill(-c.pid, SIGKILL);
            int status = 0;
            rusage usage{};
            // wait4 is used for its rusage, which covers this copy and the descendants it waited
            // for, separately from the other copies.
            const pid_t got = wait4(c.pid, &status, WNOHANG, &usage);
            if (got == c.pid) {
                finish(c, results[i], copies[i], status, usage, now());
                --running;
                one_ended = true;
            } else if (got < 0 && errno == ECHILD) {
                finish(c, results[i], copies[i], 0, usage, now());
                // Set after finish, which may have marked the copy as started. The status of 0
                // passed to it is only a filler, as the real one cannot be had.
                results[i].process.started = false;
                results[i].process.start_error = "lost: not a child of the runner any more";
                --running;
                one_ended = true;
            }
        }
        if (watcher && (one_ended || now() - last_watch >= 1.0)) {
            // Stored before the call, so the time the watcher itself takes counts towards the next
            // second. The results it gets are a state in progress, in which running tells the
            // unfinished copies apart.
            last_watch = now();
            watcher(last_watch, results);
        }
    }
    // Only when poll itself failed: the copies are stopped rather than left behind.
    for (std::size_t i = 0; i < children.size(); ++i) {
        Child& c = *children[i];
        if (c.ended) continue;
        kill(-c.pid, SIGKILL);
        int status = 0;
        rusage usage{};
        // This wait may block, since the copy has just been sent SIGKILL; it still yields the
        // status and usage that finish records.
        while (wait4(c.pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        finish(c, results[i], copies[i], status, usage, now());
    }
    return results;
}

}  // namespace benchkit
