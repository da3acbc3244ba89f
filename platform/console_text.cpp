#include "console_text.h"

#include <cstdarg>

// Placeholder until the terminal conversion lands: writes the bytes unchanged.
int console_printf(std::FILE* stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    return written;
}
