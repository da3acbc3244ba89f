// Text in another character set, through Windows' own converter.
#include <windows.h>

#include <cstring>
#include <string>

#include "text_encoding.h"

namespace {

// Zero marks an unknown name; Windows would take 0 as the default ANSI code page, so convert_text
// must turn it away before converting.
UINT code_page(const char* name) {
    if (std::strcmp(name, "CP932") == 0) return 932;
    if (std::strcmp(name, "UTF-8") == 0) return CP_UTF8;
    return 0;
}

}  // namespace

std::optional<std::string> convert_text(const std::string& text, const char* from, const char* to) {
    const UINT from_page = code_page(from);
    const UINT to_page = code_page(to);
    if (from_page == 0 || to_page == 0) return std::nullopt;
    // MultiByteToWideChar fails on a length of 0, which would pass for unconvertible text.
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    // Each step runs first without a buffer to get the size, then again to fill one. The explicit
    // length keeps a terminating NUL out of the count; malformed input gives 0.
    const int wide_size =
        MultiByteToWideChar(from_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide_size == 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(from_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wide_size);
    // U+3042, 3 bytes in UTF-8, is one wide unit here and 2 bytes in CP932.
    const int out_size =
        WideCharToMultiByte(to_page, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (out_size == 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(to_page, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
    return out;
}

std::string cp932(const std::string& utf8) {
    const std::optional<std::string> converted = convert_text(utf8, "UTF-8", "CP932");
    return converted ? *converted : "(not convertible to CP932: " + utf8 + ")";
}
