// The child's side, between fork and exec: only async-signal-safe calls.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "process/engine.h"
#include "process/process.h"

namespace benchkit {

// The child leads a process group of its own, so a signal to that group also reaches the processes
// it starts there. Ignored signals and the blocked mask would survive exec, so both are reset.
// Handlers go first: a pending signal let through by the unblocking then meets the default action,
// not a handler inherited from the parent.
void make_child_standard() {
    setpgid(0, 0);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        // The system lets no process change the action of these two.
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace engine {
namespace {

// The steps before exec that can fail, as the child reports them.
enum ChildStep : int { pin_step = 1, streams_step, folder_step, release_step, exec_step };

[[noreturn]] void report_and_exit(int report_fd, int step) {
    // errno is copied before write can change it.
    ChildReport report{step, errno};
    [[maybe_unused]] auto n = write(report_fd, &report, sizeof report);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    _exit(127);
}

bool pin_to(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) {
        // CPU_SET reports no error, so the reason for the report is set here.
        errno = EINVAL;
        return false;
    }
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(cpu, &mask);
    return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

// Returns when the runner closes its end of the release pipe, once every copy is ready.
bool wait_for_release(const ChildEnds& ends) {
    // The child inherited this end too; while it stayed open, the read below would never see the
    // end of the pipe.
    close(ends.release_write);
    char byte;
    ssize_t got;
    while ((got = read(ends.release_read, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 0;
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

}  // namespace

// Whatever can be prepared is done before the wait, so only exec is left after the release. A null
// cpu leaves the child unpinned, and a negative release_read skips the wait.
[[noreturn]] void become_program(const ProcessCommand& command, const int* cpu, char* const* argv,
                                 char* const* envp, const ChildEnds& ends) {
    make_child_standard();
    if (cpu && !pin_to(*cpu)) report_and_exit(ends.report, pin_step);
    if (dup2(ends.in, 0) < 0 || dup2(ends.out, 1) < 0 || dup2(ends.err, 2) < 0)
        report_and_exit(ends.report, streams_step);
    const auto& folder = command.working_directory;
    if (!folder.empty() && chdir(folder.c_str()) != 0) report_and_exit(ends.report, folder_step);
    if (ends.release_read >= 0 && !wait_for_release(ends))
        report_and_exit(ends.report, release_step);
    // execve searches no PATH, and a relative argv[0] is resolved from the folder entered above.
    // It returns only on failure.
    execve(argv[0], argv, envp);
    report_and_exit(ends.report, exec_step);
}

// Allocates strings, so it must not be called between fork and exec. With the step named, a
// missing program reads "prog cannot be executed: No such file or directory"; without it, "prog:
// No such file or directory".
std::string start_failure(const ProcessCommand& command, const ChildReport& report,
                          bool name_the_step) {
    const std::string step = name_the_step ? " " + step_text(report.step) : "";
    return command.executable.string() + step + ": " + std::strerror(report.error);
}

}  // namespace engine
}  // namespace benchkit
