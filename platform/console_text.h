// Console output of text held as code-page-932 (Shift-JIS) bytes.
//
// A stream that is not a terminal receives the bytes unchanged. A terminal whose locale uses
// UTF-8 receives the same text converted to UTF-8; conversion happens after formatting, so field
// widths count code-page-932 bytes and a table stays aligned on screen (a double-byte character
// is also double-width there). Any other terminal receives the bytes unchanged. On Windows the
// terminal is a console, and a console whose output code page is UTF-8 (65001) receives UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// printf to the stream; the result is what std::fprintf would return for the unconverted text.
int console_printf(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The pieces console_printf is made of.

// True when the stream is a terminal and the locale's character set, named by the environment
// as setlocale(LC_CTYPE, "") would read it, is UTF-8 (on Windows: a console whose output code
// page is UTF-8). The program's own locale is not changed.
bool console_shows_utf8(std::FILE* stream);

// The locale decision on given values of LC_ALL, LC_CTYPE and LANG (each may be null): the
// first one set and non-empty names the locale, and its character set must be UTF-8.
bool locale_uses_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// The double-byte characters that the kit's programs print, converted to UTF-8; every other
// byte, and every other double-byte character, is kept unchanged.
std::string cp932_to_utf8(std::string_view cp932);
