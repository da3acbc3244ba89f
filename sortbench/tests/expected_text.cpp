/*
 * Converts UTF-8 text to code page 932 with iconv; a failure comes back as a message in
 * parentheses, which then shows up in the failing comparison.
 */
#include "expected_text.h"

#include <iconv.h>

std::string cp932(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "(no CP932 converter)";
    std::string input = utf8;
    // The input's length is room enough: 個 takes three bytes in UTF-8 but two here. The unused
    // tail is cut off below.
    std::string out(input.size(), '\0');
    char* from = input.data();
    std::size_t from_left = input.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    const std::size_t done = iconv(converter, &from, &from_left, &to, &to_left);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) return "(not convertible: " + utf8 + ")";
    out.resize(out.size() - to_left);
    return out;
}
