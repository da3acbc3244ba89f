// benchkit's own interrupts: noted by a handler, passed on to the children by the engine.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "process/engine.h"
#include "process/process.h"

namespace benchkit {
namespace {

// Turns SIGTERM, SIGINT and SIGHUP into a noted number and a byte in a pipe, so that a loop
// blocked in poll() wakes and acts outside the handler. catch_interrupts() sets up the pipe before
// the handler that writes to it. The first signal noted stays for the life of the process;
// draining the pipe does not clear it.
volatile std::sig_atomic_t noted_signal = 0;
int wake_read = -1, wake_write = -1;  // the handler's byte wakes poll()
double grace_seconds_before_kill = 5.0;
const int interrupt_signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void note_interrupt(int signal) {
    // The handler may run between a failed call and the reading of its errno, which write() could
    // overwrite.
    const int saved = errno;
    if (noted_signal == 0) noted_signal = signal;
    if (wake_write >= 0) {
        [[maybe_unused]] auto n = write(wake_write, "!", 1);
    }
    errno = saved;
}

}  // namespace

void catch_interrupts(double grace_seconds) {
    grace_seconds_before_kill = grace_seconds;
    int fds[2];
    // A second call keeps the existing pipe and renews only the grace and the handlers.
    // Non-blocking ends keep the handler from hanging on a full pipe and let the drain loop stop
    // at an empty one.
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

namespace engine {

int interrupt_wake_fd() { return wake_read; }

void drain_interrupt_wakes() {
    char drained[16];
    while (wake_read >= 0 && read(wake_read, drained, sizeof drained) > 0) {
    }
}

double interrupt_grace_seconds() { return grace_seconds_before_kill; }

sigset_t hold_interrupts() {
    sigset_t held, previous;
    sigemptyset(&held);
    for (int s : interrupt_signals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    return previous;
}

void restore_interrupts(const sigset_t& previous) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace engine
}  // namespace benchkit
