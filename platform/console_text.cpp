#include "console_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

struct Cp932Character {
    unsigned char lead;
    unsigned char trail;
    char32_t code_point;
};

// Every double-byte character in the texts of sortbench and resizebench, by code-page-932 code.
constexpr Cp932Character kit_characters[] = {
    {0x81, 0x5B, U'\u30FC'},  // ー
    {0x82, 0xB7, U'\u3059'},  // す
    {0x82, 0xCC, U'\u306E'},  // の
    {0x82, 0xCD, U'\u306F'},  // は
    {0x82, 0xE2, U'\u3084'},  // や
    {0x82, 0xF0, U'\u3092'},  // を
    {0x83, 0x57, U'\u30B8'},  // ジ
    {0x83, 0x58, U'\u30B9'},  // ス
    {0x83, 0x5A, U'\u30BB'},  // セ
    {0x83, 0x60, U'\u30C1'},  // チ
    {0x83, 0x62, U'\u30C3'},  // ッ
    {0x83, 0x65, U'\u30C6'},  // テ
    {0x83, 0x67, U'\u30C8'},  // ト
    {0x83, 0x7E, U'\u30DF'},  // ミ
    {0x83, 0x81, U'\u30E1'},  // メ
    {0x83, 0x8A, U'\u30EA'},  // リ
    {0x83, 0x8B, U'\u30EB'},  // ル
    {0x83, 0x93, U'\u30F3'},  // ン
    {0x89, 0xCA, U'\u679C'},  // 果
    {0x89, 0xDF, U'\u904E'},  // 過
    {0x89, 0xF1, U'\u56DE'},  // 回
    {0x8B, 0xCF, U'\u5747'},  // 均
    {0x8C, 0x6F, U'\u7D4C'},  // 経
    {0x8C, 0x76, U'\u8A08'},  // 計
    {0x8C, 0x8B, U'\u7D50'},  // 結
    {0x8C, 0xC2, U'\u500B'},  // 個
    {0x8D, 0x73, U'\u884C'},  // 行
    {0x8E, 0x77, U'\u6307'},  // 指
    {0x8E, 0x8E, U'\u8A66'},  // 試
    {0x8E, 0xC0, U'\u5B9F'},  // 実
    {0x8F, 0x88, U'\u51E6'},  // 処
    {0x90, 0x94, U'\u6570'},  // 数
    {0x91, 0x9D, U'\u5897'},  // 増
    {0x91, 0xAA, U'\u6E2C'},  // 測
    {0x92, 0xE8, U'\u5B9A'},  // 定
    {0x95, 0x62, U'\u79D2'},  // 秒
    {0x95, 0xBD, U'\u5E73'},  // 平
    {0x97, 0x9D, U'\u7406'},  // 理
};

bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_trail_byte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

const Cp932Character* find_kit_character(unsigned char lead, unsigned char trail) {
    for (const Cp932Character& character : kit_characters) {
        if (character.lead == lead && character.trail == trail) return &character;
    }
    return nullptr;
}

// All the kit's characters lie in the Basic Multilingual Plane.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The character set of a locale name such as "ja_JP.UTF-8@variant", compared without case and
// without '-' or '_'; a name without a dot is taken as a character set name ("UTF-8").
bool names_utf8(const char* locale) {
    const char* codeset = std::strchr(locale, '.');
    codeset = (codeset != nullptr) ? codeset + 1 : locale;
    std::string folded;
    for (const char* c = codeset; *c != '\0' && *c != '@'; ++c) {
        if (*c == '-' || *c == '_') continue;
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return folded == "utf8";
}

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string cp932_to_utf8(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        const auto byte = static_cast<unsigned char>(cp932[i]);
        if (!is_lead_byte(byte) || i + 1 == cp932.size() ||
            !is_trail_byte(static_cast<unsigned char>(cp932[i + 1]))) {
            out += cp932[i];
            continue;
        }
        // A pair is taken whole, so that its second byte is never read as a character.
        const auto trail = static_cast<unsigned char>(cp932[i + 1]);
        if (const Cp932Character* character = find_kit_character(byte, trail)) {
            append_utf8(out, character->code_point);
        } else {
            out += cp932.substr(i, 2);
        }
        ++i;
    }
    return out;
}

bool locale_uses_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : {lc_all, lc_ctype, lang}) {
        if (is_set(name)) return names_utf8(name);
    }
    return false;  // the "C" locale
}

int console_printf(std::FILE* stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list args_again;
    va_copy(args_again, args);
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::string formatted;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line) {
        formatted.assign(line, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        formatted.resize(static_cast<std::size_t>(length));
        std::vsnprintf(formatted.data(), formatted.size() + 1, format, args_again);
    }
    va_end(args_again);
    if (length < 0) return length;

    if (console_shows_utf8(stream)) formatted = cp932_to_utf8(formatted);
    if (std::fwrite(formatted.data(), 1, formatted.size(), stream) != formatted.size()) return -1;
    return length;
}
