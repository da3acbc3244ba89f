#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "fake_clock_gate.h"

namespace {

// Opened once, at the first held reading; a gate that cannot be opened holds nothing.
int gate_end(const char* fifo, int flags) {
    const char* folder = std::getenv("FAKE_CLOCK_GATE");
    if (folder == nullptr) return -1;
    return open((std::string(folder) + "/" + fifo).c_str(), flags | O_CLOEXEC);
}

}  // namespace

void wait_at_gate() {
    static const int arrived = gate_end("arrived", O_WRONLY);
    static const int release = gate_end("release", O_RDONLY);
    char byte = 1;
    while (::write(arrived, &byte, 1) < 0 && errno == EINTR) {
    }
    while (::read(release, &byte, 1) < 0 && errno == EINTR) {
    }
}
