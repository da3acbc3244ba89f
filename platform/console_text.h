// Console output of text held as code-page-932 (Shift-JIS) bytes.
//
// A stream that is not a terminal receives the bytes unchanged. A terminal whose locale uses
// UTF-8 receives the same text converted to UTF-8; conversion happens after formatting, so field
// widths count code-page-932 bytes and a table stays aligned on screen (a double-byte character
// is also double-width there).
#pragma once

#include <cstdio>

// printf to the stream; the result is what std::fprintf would return for the unconverted text.
int console_printf(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
