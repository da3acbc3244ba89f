// The process engine: forks the children, releases them, then blocks in poll() on their pipes,
// their ends (pidfds) and benchkit's interrupts until every child has ended and its streams are
// closed. One child is a single program run; several are copies, pinned and released at once.
#include "process/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>

namespace benchkit::engine {
namespace {

using steady = std::chrono::steady_clock;

constexpr double never = std::numeric_limits<double>::infinity();
// A copy's input is written before the release, into a pipe of this size.
constexpr std::size_t pipe_capacity = 65536;
// An ended child's pipes are drained for at most this long: a process that left its group (a
// new session) may hold them for ever.
constexpr double drain_seconds = 2.0;

struct Child {
    const CopyCommand* copy = nullptr;
    CopyResult* result = nullptr;
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
    pid_t pid = -1;
    int pidfd = -1, report = -1, in = -1;
    std::size_t fed = 0;  // of stdin_text, into `in`
    Stream out, err;
    bool reaped = false;  // its program has ended and been waited for
    bool done = false;    // reaped, and its streams closed
    // No later than the program's first instruction: the fork, or for released copies the
    // release. Its wall time runs from here, not from benchkit's seeing the exec, which a busy
    // machine can delay past the program's own start.
    steady::time_point launched{};
};

struct Engine {
    const Settings& settings;
    std::vector<CopyResult>& results;
    std::vector<Child> children;
    steady::time_point start = steady::now();  // the release
    int release_read = -1, release_write = -1;
    bool all_pidfds = true;
    // After an interrupt was passed on: when SIGKILL follows.
    std::optional<double> kill_at = std::nullopt;
    bool killed_after_grace = false;
    double last_watch = 0;
    bool output_came = false;  // since the watcher was last called

    double now() const { return std::chrono::duration<double>(steady::now() - start).count(); }
};

bool make_pipe(int& read_end, int& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
}

void set_nonblocking(int fd) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Why no child may start: an interrupt came, or a copy's input would not land before the release.
std::string refusal(const std::vector<CopyCommand>& commands, const Settings& settings) {
    if (interrupt_signal() != 0)
        return "benchkit received " + signal_name(interrupt_signal());
    for (const auto& c : commands) {
        if (settings.pinned_and_released && c.command.stdin_text &&
            c.command.stdin_text->size() > pipe_capacity)
            return "standard input longer than a pipe holds";
    }
    return "";
}

void fail_all(std::vector<CopyResult>& results, const std::string& why, int interrupted_by) {
    for (auto& r : results) {
        CopyResult failed;
        failed.cpu = r.cpu;
        failed.process.start_error = why;
        failed.process.interrupted_by = interrupted_by;
        r = std::move(failed);
    }
}

// ---- starting -------------------------------------------------------------------------------

// Its argument vector and the files of its streams, before any fork; a file that cannot be
// created leaves the child unstarted, with the reason.
bool prepare(Child& c) {
    const ProcessCommand& command = c.copy->command;
    if (!command.launcher.empty()) c.args.push_back(command.launcher.string());
    c.args.push_back(command.executable.string());
    c.args.insert(c.args.end(), command.arguments.begin(), command.arguments.end());
    for (auto& a : c.args) c.argv.push_back(a.data());
    c.argv.push_back(nullptr);
    // benchkit's environment with the command's own settings in place of any of the same name.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(command.environment.begin(), command.environment.end(),
                         [&](const auto& set) { return set.first == name; }))
            c.env.push_back(entry);
    }
    for (const auto& [name, value] : command.environment) c.env.push_back(name + "=" + value);
    for (auto& e : c.env) c.envp.push_back(e.data());
    c.envp.push_back(nullptr);
    ProcessResult& p = c.result->process;
    c.out = {-1, -1, {}, &p.out, &p.out_bytes};
    c.err = {-1, -1, {}, &p.err, &p.err_bytes};
    if (open_stream_file(c.out, command.stdout_file, p.start_error) &&
        open_stream_file(c.err, command.stderr_file, p.start_error))
        return true;
    close_stream(c.out, p.file_error);
    c.reaped = c.done = true;
    return false;
}

// The runner's ends of the child's pipes into `c`, the child's own into `ends`; its standard
// input is a pipe when there is text to feed, else /dev/null.
bool open_child_pipes(Child& c, ChildEnds& ends) {
    const bool has_input = c.copy->command.stdin_text.has_value();
    return make_pipe(c.out.pipe, ends.out) && make_pipe(c.err.pipe, ends.err) &&
           make_pipe(c.report, ends.report) &&
           (has_input ? make_pipe(ends.in, c.in)
                      : (ends.in = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0);
}

void close_child_ends(ChildEnds& ends) {
    for (int* fd : {&ends.in, &ends.out, &ends.err, &ends.report}) close_fd(*fd);
}

// Writes what the child's input pipe takes now. At the end of the text, or once the child has
// closed its end (its business, not an error of the runner), the pipe is closed.
void feed_input(Child& c) {
    if (c.in < 0) return;
    const std::string& text = *c.copy->command.stdin_text;
    while (c.fed < text.size()) {
        const ssize_t n = write(c.in, text.data() + c.fed, text.size() - c.fed);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;
        c.fed += static_cast<std::size_t>(n);
    }
    close_fd(c.in);
}

bool fork_child(Engine& e, Child& c, std::string& why) {
    ChildEnds ends;
    ends.release_read = e.release_read;
    ends.release_write = e.release_write;
    if (!open_child_pipes(c, ends)) {
        why = std::string("pipe: ") + std::strerror(errno);
        close_child_ends(ends);
        return false;
    }
    const int* cpu = e.settings.pinned_and_released ? &c.copy->cpu : nullptr;
    const sigset_t previous = hold_interrupts();
    c.launched = steady::now();
    const pid_t pid = fork();
    if (pid == 0) become_program(c.copy->command, cpu, c.argv.data(), c.envp.data(), ends);
    const int fork_errno = errno;
    if (pid > 0) setpgid(pid, pid);  // also here, so that the group exists before any kill
    restore_interrupts(previous);
    close_child_ends(ends);
    if (pid < 0) {
        why = std::string("fork: ") + std::strerror(fork_errno);
        return false;
    }
    c.pid = pid;
    c.result->running = true;
    for (int fd : {c.out.pipe, c.err.pipe, c.in}) set_nonblocking(fd);
    // The program's end wakes poll() through a pidfd; without one, a short poll interval.
    c.pidfd = static_cast<int>(pidfd_open(pid, 0));
    e.all_pidfds = e.all_pidfds && c.pidfd >= 0;
    feed_input(c);  // a copy's input fits the pipe, so it lands before the release
    return true;
}

// Forks every child that could be prepared; when one cannot be forked, none may run.
bool start_children(Engine& e, std::string& why) {
    if (e.settings.pinned_and_released && !make_pipe(e.release_read, e.release_write)) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    for (Child& c : e.children) {
        if (prepare(c) && !fork_child(e, c, why)) return false;
    }
    return true;
}

void release(Engine& e) {
    e.start = steady::now();
    if (e.settings.pinned_and_released) {
        for (Child& c : e.children) c.launched = e.start;  // they wait for it before their exec
    }
    close_fd(e.release_read);
    close_fd(e.release_write);  // every copy leaves its read() at once
}

// ---- while they run -------------------------------------------------------------------------

// Nothing in its report pipe (closed by exec) when the program started, else the failed step.
void take_report(Engine& e, Child& c) {
    ChildReport report;
    ssize_t got;
    while ((got = read(c.report, &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close_fd(c.report);
    ProcessResult& p = c.result->process;
    if (got == static_cast<ssize_t>(sizeof report)) {
        p.started = false;
        p.start_error = start_failure(c.copy->command, report, e.settings.pinned_and_released);
        return;
    }
    p.started = true;
    c.result->started_seconds = e.now();
}

double stop_timed_out(Engine& e) {
    double wait = never;
    for (Child& c : e.children) {
        const double limit = c.copy->command.timeout_seconds;
        if (c.reaped || limit <= 0 || c.result->process.timed_out) continue;
        const double left = limit - e.now();
        if (left <= 0) {
            kill(-c.pid, SIGKILL);
            c.result->process.timed_out = true;
        } else {
            wait = std::min(wait, left);
        }
    }
    return wait;
}

// An interrupt of benchkit goes on to every child still running, SIGKILL after the grace that
// catch_interrupts() was given.
double pass_interrupt_on(Engine& e) {
    const int signal = interrupt_signal();
    if (signal != 0 && !e.kill_at) {
        e.kill_at = e.now() + interrupt_grace_seconds();
        for (Child& c : e.children) {
            if (c.reaped) continue;
            c.result->process.interrupted_by = signal;
            kill(-c.pid, signal);
        }
    }
    if (!e.kill_at || e.killed_after_grace) return never;
    const double left = *e.kill_at - e.now();
    if (left > 0) return left;
    for (Child& c : e.children) {
        if (!c.reaped) kill(-c.pid, SIGKILL);
    }
    e.killed_after_grace = true;
    return never;
}

double drain_deadline(const Engine& e) {
    double wait = never;
    for (const Child& c : e.children) {
        if (c.reaped && !c.done)
            wait = std::min(wait, c.result->ended_seconds + drain_seconds - e.now());
    }
    return std::max(wait, 0.0);
}

// Enforces the limits now due; returns how long poll() may wait before the next one, or the
// watcher, is.
double hold_to_limits(Engine& e) {
    double wait = std::max(0.0, 1.0 - (e.now() - e.last_watch));
    // Without pidfds an ended child is found by asking, a hundred times a second.
    if (!e.all_pidfds) wait = std::min(wait, 0.01);
    wait = std::min(wait, stop_timed_out(e));
    wait = std::min(wait, pass_interrupt_on(e));
    return std::min(wait, drain_deadline(e));
}

enum class Source { out, err, report, input, end, interrupt };

struct Watched {
    Child* child;
    Source source;
};

void list_descriptors(Engine& e, std::vector<pollfd>& fds, std::vector<Watched>& watched) {
    auto add = [&](int fd, short events, Child* c, Source source) {
        if (fd < 0) return;
        fds.push_back({fd, events, 0});
        watched.push_back({c, source});
    };
    for (Child& c : e.children) {
        if (c.done) continue;
        add(c.out.pipe, POLLIN, &c, Source::out);
        add(c.err.pipe, POLLIN, &c, Source::err);
        add(c.report, POLLIN, &c, Source::report);
        add(c.in, POLLOUT, &c, Source::input);
        add(c.pidfd, POLLIN, &c, Source::end);
    }
    if (!e.kill_at) add(interrupt_wake_fd(), POLLIN, nullptr, Source::interrupt);
}

void serve(Engine& e, const Watched& w) {
    if (w.source == Source::interrupt) return drain_interrupt_wakes();
    Child& c = *w.child;
    ProcessResult& p = c.result->process;
    const std::size_t kept = c.copy->command.kept_bytes;
    if (w.source == Source::out) read_stream(c.out, kept, p.file_error);
    if (w.source == Source::err) read_stream(c.err, kept, p.file_error);
    e.output_came |= w.source == Source::out || w.source == Source::err;
    if (w.source == Source::report) take_report(e, c);
    if (w.source == Source::input) feed_input(c);
    // Source::end: the child is reaped after the poll.
}

// Blocks until output, an end, a report, room for input or an interrupt comes, or `wait`
// seconds pass, and serves what came. False when poll() itself failed.
bool wait_and_serve(Engine& e, double wait) {
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    list_descriptors(e, fds, watched);
    const int ms = static_cast<int>(wait * 1000) + (wait > 0 ? 1 : 0);
    const int ready = poll(fds.data(), fds.size(), ms);
    if (ready < 0) return errno == EINTR;
    for (std::size_t f = 0; f < fds.size(); ++f) {
        if (fds[f].revents != 0) serve(e, watched[f]);
    }
    return true;
}

// ---- ending ---------------------------------------------------------------------------------

double cpu_seconds_of(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Its status (none when it was lost), its processor time and its times after the release.
void record_end(Engine& e, Child& c, std::optional<int> status, const rusage& usage) {
    if (c.report >= 0) take_report(e, c);
    close_fd(c.pidfd);
    close_fd(c.in);
    c.reaped = true;
    CopyResult& r = *c.result;
    r.running = false;
    const steady::time_point ended = steady::now();  // after its exit: it has been reaped
    r.ended_seconds = std::chrono::duration<double>(ended - e.start).count();
    r.cpu_seconds = cpu_seconds_of(usage);
    r.process.cpu_seconds = r.cpu_seconds;
    if (r.process.started)
        r.process.wall_seconds = std::chrono::duration<double>(ended - c.launched).count();
    if (!status) {
        r.process.started = false;
        r.process.start_error = "lost: not a child of the runner any more";
        return;
    }
    if (WIFEXITED(*status)) r.process.exit_status = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) r.process.signal = WTERMSIG(*status);
}

enum class Leader { running, ended, lost };

// Whether the program (the group's leader) has ended, without reaping it: while it is a zombie
// its process group id cannot be taken by another process, so the group can still be signalled.
Leader leader_state(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD ? Leader::lost : Leader::running;
    return info.si_pid == pid ? Leader::ended : Leader::running;
}

// Reaps every child whose program has ended; true when one did.
bool reap_ended(Engine& e) {
    bool one_ended = false;
    for (Child& c : e.children) {
        if (c.reaped) continue;
        const Leader state = leader_state(c.pid);
        if (state == Leader::running) continue;
        rusage usage{};
        if (state == Leader::lost) {
            record_end(e, c, std::nullopt, usage);
        } else {
            // What it left behind in its group would hold the pipes open and run on.
            kill(-c.pid, SIGKILL);
            int status = 0;
            while (wait4(c.pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            record_end(e, c, status, usage);
        }
        one_ended = true;
    }
    return one_ended;
}

void close_child(Child& c) {
    ProcessResult& p = c.result->process;
    for (int* fd : {&c.pidfd, &c.report, &c.in}) close_fd(*fd);
    close_stream(c.out, p.file_error);
    close_stream(c.err, p.file_error);
    c.done = true;
}

// An ended child's streams are closed at their end, or drain_seconds after it ended.
void close_drained(Engine& e) {
    for (Child& c : e.children) {
        if (!c.reaped || c.done) continue;
        const bool drained = c.out.pipe < 0 && c.err.pipe < 0;
        if (drained || e.now() - c.result->ended_seconds >= drain_seconds) close_child(c);
    }
}

// After a failed start or a failed poll(): nothing is left running or open.
void stop_remaining(Engine& e) {
    for (Child& c : e.children) {
        if (!c.reaped && c.pid > 0) {
            kill(-c.pid, SIGKILL);
            int status = 0;
            rusage usage{};
            while (wait4(c.pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            record_end(e, c, status, usage);
        }
        if (!c.done) close_child(c);
    }
    close_fd(e.release_read);
    close_fd(e.release_write);
}

bool all_done(const Engine& e) {
    return std::all_of(e.children.begin(), e.children.end(), [](const Child& c) { return c.done; });
}

void run_until_all_ended(Engine& e, const Watcher& watcher) {
    while (!all_done(e)) {
        if (!wait_and_serve(e, hold_to_limits(e))) break;
        const bool one_ended = reap_ended(e);
        close_drained(e);
        const bool read_due = e.settings.watch_each_read && e.output_came;
        if (watcher && (read_due || one_ended || e.now() - e.last_watch >= 1.0)) {
            e.last_watch = e.now();
            e.output_came = false;
            watcher(e.last_watch, e.results);
        }
    }
    stop_remaining(e);  // only when poll() failed are any left
}

}  // namespace

std::vector<CopyResult> run_children(const std::vector<CopyCommand>& commands,
                                     const Settings& settings, const Watcher& watcher) {
    std::vector<CopyResult> results(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) results[i].cpu = commands[i].cpu;
    if (const std::string why = refusal(commands, settings); !why.empty()) {
        fail_all(results, why, interrupt_signal());
        return results;
    }
    // Writes to a stdin pipe that a child has closed must not kill the runner.
    std::signal(SIGPIPE, SIG_IGN);
    Engine e{settings, results, std::vector<Child>(commands.size())};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        e.children[i].copy = &commands[i];
        e.children[i].result = &results[i];
    }
    std::string why;
    if (!start_children(e, why)) {
        stop_remaining(e);
        fail_all(results, why, 0);
        return results;
    }
    release(e);
    if (settings.after_start) settings.after_start();
    run_until_all_ended(e, watcher);
    return results;
}

}  // namespace benchkit::engine
