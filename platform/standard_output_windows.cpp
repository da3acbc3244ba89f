// Standard error as the C standard has it at start-up, never fully buffered: the Windows C
// runtime buffers it when it is a file or a pipe, and a message would then reach a shared log
// after the standard output written later, or be lost with the program.
#include <cstdio>

namespace {

[[gnu::constructor]] void unbuffered_standard_error() { std::setvbuf(stderr, nullptr, _IONBF, 0); }

}  // namespace
