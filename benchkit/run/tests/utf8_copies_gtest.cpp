// The UTF-8 copies of code page 932 output: what counts as UTF-8, and the conversion.
#include <gtest/gtest.h>

#include "run/utf8_copies.h"

namespace {
using namespace benchkit;

// Three of the bad cases fail once decoded: C0 AF gives 0x2F, below the 0x80 a two-byte form must
// reach; ED A0 80 gives 0xD800, the first surrogate; F4 90 80 80 gives 0x110000, one past the last
// code point.
TEST(Utf8Copies, WellFormedUtf8IsToldFromEverythingElse) {
    struct Case {
        std::string name, bytes;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ASCII", "MWIPS 1234.5\n", true},
        {"two, three and four bytes", "\xC3\xA9 \xE3\x83\x86 \xF0\x9F\x98\x80", true},
        {"cut short at the end", "abc\xE3\x83", false},
        {"a lone continuation byte", "\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"code page 932", "\x83\x65\x83\x58\x83\x67", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_utf8(c.bytes), c.utf8);
    }
}

// Each two-byte pair becomes three bytes of UTF-8, and the ASCII tail passes through unchanged.
TEST(Utf8Copies, CodePage932BecomesUtf8AndABrokenByteTheReplacementCharacter) {
    EXPECT_EQ(to_utf8("\x83\x65\x83\x58\x83\x67 ms\n", "CP932"),
              "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 ms\n");
    // a lead byte with nothing after it
    EXPECT_EQ(to_utf8("ok \x83", "CP932"), "ok \xEF\xBF\xBD");
    // An unknown character set gives nullopt, which a caller can tell from empty text.
    EXPECT_EQ(to_utf8("x", "NO-SUCH-CHARSET"), std::nullopt);
}

}  // namespace
