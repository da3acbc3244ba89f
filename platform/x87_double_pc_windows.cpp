// The x87 precision control set to double (53-bit significand) before the program computes
// anything, as the runtime of some 32-bit Windows toolchains leaves it (MinGW's leaves it at
// extended): every x87 operation then rounds its result to 53 bits. Linked only into the builds
// configured with KIT_X87_DOUBLE_PC.
#include <float.h>

#if !defined(__i386__)
#error "KIT_X87_DOUBLE_PC is for 32-bit x87 builds: the control word governs x87 arithmetic only"
#endif

namespace {

// Priority 101, the first one a program may use: before every constructor of the program's
// own and of the libraries it links.
[[gnu::constructor(101)]] void set_double_precision_control() { _control87(_PC_53, _MCW_PC); }

}  // namespace
