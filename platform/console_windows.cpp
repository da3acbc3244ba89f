// A Windows console shows code page 932 bytes as they are when its output code page is 932;
// one switched to UTF-8 (chcp 65001) is sent UTF-8. A pipe or a file gets the bytes unchanged.
#include <io.h>
#include <windows.h>

#include "console_text.h"

bool console_shows_utf8(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return false;
    return GetConsoleOutputCP() == CP_UTF8;
}
