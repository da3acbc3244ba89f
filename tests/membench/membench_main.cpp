// membench: a stand-in program of the tests, not shipped with the kit. It copies one buffer over
// another a fixed number of times and prints the rate in a line of its own making, in a unit the
// kit's programs do not use.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t buffer_mib = 8;
constexpr int copies = 16;

}  // namespace

int main() {
    const std::size_t bytes = buffer_mib * 1024 * 1024;
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i) {
        from[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
        std::memcpy(to.data(), from.data(), bytes);
    }
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double mib = static_cast<double>(buffer_mib) * copies;
    const double rate = seconds > 0 ? mib * 1.048576 / seconds : 0;
    if (std::printf("membench: %.0f MiB copied (check %d), %.1f MB/s\n", mib, to[copies - 1],
                    rate) < 0 ||
        std::fflush(stdout) != 0)
        return 1;
    return 0;
}
