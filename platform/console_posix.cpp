// A terminal shows UTF-8 when the locale the environment names uses it.
#include <unistd.h>

#include <cstdlib>

#include "console_text.h"

bool console_shows_utf8(std::FILE* stream) {
    const int descriptor = fileno(stream);
    if (descriptor < 0 || isatty(descriptor) == 0) return false;
    return locale_uses_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}
