// The code-page-932 texts and the locale decision, the same on every operating system.
#include <gtest/gtest.h>

#include <string>

#include "console_text.h"
#include "text_encoding.h"

namespace {

// The Japanese texts of sortbench and resizebench as the programs hold them, with the same
// texts written in UTF-8 (this file's own encoding) for comparison.
struct KitText {
    const char* cp932;
    const char* utf8;
};

const KitText kit_texts[] = {
    {"\n%s (%dbytes) \x82\xcc SORT \x83\x65\x83\x58\x83\x67\n", "\n%s (%dbytes) の SORT テスト\n"},
    {"\x8c\xc2\x90\x94 %9d, \x8f\x88\x97\x9d\x89\xf1\x90\x94 %9d\n", "個数 %9d, 処理回数 %9d\n"},
    {"%10d\x8c\xc2,", "%10d個,"},
    {"\x89\xf1\x90\x94(\x8c\x8b\x89\xca\x82\xcd\x95\xbd\x8b\xcf)", "回数(結果は平均)"},
    {"   (%5d\x89\xf1),", "   (%5d回),"},
    {"\n\x83\x65\x83\x58\x83\x67\x8c\x76\x91\xaa(%"
     "9d\x89\xf1\x8e\xc0\x8d\x73\x82\xcc\x95\xbd\x8b\xcf)"
     " (\x83\x7e\x83\x8a\x95\x62)\n",
     "\nテスト計測(%9d回実行の平均) (ミリ秒)\n"},
    {"usage>test [-opts] file(s)\n  \x83\x65\x83\x58\x83\x67\x83\x8b\x81\x5b\x83\x60\x83\x93.\n"
     "  -cN   \x8e\x8e\x8d\x73\x89\xf1\x90\x94\x82\xcc\x8e\x77\x92\xe8\n"
     "  -v    "
     "\x8c\x6f\x89\xdf\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x82\xf0\x91\x9d\x82\xe2\x82\xb7\n",
     "usage>test [-opts] file(s)\n  テストルーチン.\n  -cN   試行回数の指定\n"
     "  -v    経過メッセージを増やす\n"},
};

TEST(Cp932ToUtf8, KitTextsBecomeTheirUtf8Spelling) {
    for (const KitText& text : kit_texts) {
        SCOPED_TRACE(text.utf8);
        EXPECT_EQ(cp932_to_utf8(text.cp932), text.utf8);
        // glibc's own converter, as a second opinion on the table.
        EXPECT_EQ(convert_text(text.cp932, "CP932", "UTF-8"), text.utf8);
    }
}

TEST(Cp932ToUtf8, EverythingOutsideTheTableIsKeptUnchanged) {
    const std::string cases[] = {
        "plain ASCII, 0-9 %d\t\n",
        "\x88\x9f",      // 亜: a double-byte character the kit never prints
        "abc\x82",       // a lead byte at the very end
        "\x82 x",        // a lead byte followed by a byte that cannot end a pair
        "\x89\x82\xcc",  // unknown pair 89 82, then a single byte: not read as 82 CC (の)
        "\xb1\xb2\xb3",  // single-byte katakana
        std::string("a\0b", 3),
    };
    for (const std::string& text : cases) EXPECT_EQ(cp932_to_utf8(text), text);
    EXPECT_EQ(cp932_to_utf8("\x88\x9f\x82\xcc"),
              "\x88\x9f"
              "の");
}

TEST(LocaleUsesUtf8, FirstSetVariableDecidesAsSetlocaleWould) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "en_US.utf8", true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
        {nullptr, nullptr, "ja_JP.SJIS", false},
        {nullptr, nullptr, "ja_JP.eucJP", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "en_US", false},
        {nullptr, "UTF-8", nullptr, true},
        {"C", nullptr, "ja_JP.UTF-8", false},
        {"", "", "ja_JP.UTF-8", true},
        {nullptr, "ja_JP.SJIS", "en_US.UTF-8", false},
        {"C.UTF-8", "C", "C", true},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.lc_all ? c.lc_all : "-") << " / " << (c.lc_ctype ? c.lc_ctype : "-")
                     << " / " << (c.lang ? c.lang : "-"));
        EXPECT_EQ(locale_uses_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8);
    }
}

}  // namespace
