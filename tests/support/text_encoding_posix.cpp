/*
 * Converts the whole string with one iconv call into a buffer allocated up front, then trims that
 * buffer to the bytes written.
 */
#include <iconv.h>

#include "text_encoding.h"

std::optional<std::string> convert_text(const std::string& text, const char* from, const char* to) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // iconv wants a pointer to non-const input, so it reads a copy.
    std::string input = text;
    // Four bytes a character is the most any of these character sets needs.
    std::string out(input.size() * 4, '\0');
    char* in_at = input.data();
    std::size_t in_left = input.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) return std::nullopt;
    // "abc" gets 12 bytes; writing 3 leaves out_left at 9, so 3 remain.
    out.resize(out.size() - out_left);
    return out;
}

std::string cp932(const std::string& utf8) {
    const std::optional<std::string> converted = convert_text(utf8, "UTF-8", "CP932");
    return converted ? *converted : "(not convertible to CP932: " + utf8 + ")";
}
