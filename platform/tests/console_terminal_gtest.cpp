// console_printf on pipes and pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console_text.h"

namespace {

// Reads until the writer closes its end or, once something has arrived, until nothing more
// comes for a tenth of a second (a terminal's master side never sees an end).
std::string read_output(int descriptor) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, bytes.empty() ? 2000 : 100) <= 0) break;
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Every test sets the locale variables it needs and leaves them as it found them.
class ConsolePrintf : public testing::Test {
   protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value != nullptr, value ? value : ""});
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.was_set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

    struct Saved {
        const char* name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

const char table_line_format[] = ",%18s ,%10d\x8c\xc2,\n";  // ",%18s ,%10d個,\n"
const char table_line_cp932[] =
    ",              \x8c\xc2\x90\x94 ,        10\x8c\xc2,\n";  // 個数 ... 個

TEST_F(ConsolePrintf, StreamThatIsNoTerminalGetsTheCp932Bytes) {
    setenv("LANG", "C.UTF-8", 1);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* stream = fdopen(ends[1], "w");
    ASSERT_NE(stream, nullptr);
    // Field widths count bytes: the four bytes of 個数 leave fourteen spaces.
    EXPECT_EQ(console_printf(stream, table_line_format, "\x8c\xc2\x90\x94", 10),
              static_cast<int>(sizeof table_line_cp932 - 1));
    const std::string long_text(3000, 'x');
    EXPECT_EQ(console_printf(stream, "%s\x82\xcc\n", long_text.c_str()), 3003);
    std::fclose(stream);
    EXPECT_EQ(read_output(ends[0]), table_line_cp932 + long_text + "\x82\xcc\n");
    close(ends[0]);
}

// A pseudo-terminal with output post-processing off, so that the bytes read from its master
// side are exactly those written to the slave.
struct Terminal {
    int master = -1;
    std::FILE* slave = nullptr;
};

Terminal open_terminal() {
    Terminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0)
        return terminal;
    const int slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY);
    if (slave < 0) return terminal;
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &settings);
    terminal.slave = fdopen(slave, "w");
    return terminal;
}

// What a terminal is sent for the table line, or "(wrong result)" when console_printf's result
// is not the count of code-page-932 bytes, whatever the terminal was sent. Empty when no
// pseudo-terminal can be had.
std::optional<std::string> print_to_terminal(const char* locale_variable, const char* locale) {
    if (locale_variable != nullptr) setenv(locale_variable, locale, 1);
    Terminal terminal = open_terminal();
    if (terminal.slave == nullptr) {
        if (terminal.master >= 0) close(terminal.master);
        return std::nullopt;
    }
    const int written = console_printf(terminal.slave, table_line_format, "\x8c\xc2\x90\x94", 10);
    std::fflush(terminal.slave);
    const std::string shown = read_output(terminal.master);
    std::fclose(terminal.slave);
    close(terminal.master);
    return written == static_cast<int>(sizeof table_line_cp932 - 1) ? shown : "(wrong result)";
}

#define SKIP_WITHOUT_TERMINAL(shown) \
    if (!(shown)) GTEST_SKIP() << "no pseudo-terminal can be opened here"

const char table_line_utf8[] = ",              個数 ,        10個,\n";

TEST_F(ConsolePrintf, Utf8TerminalGetsUtf8) {
    const auto shown = print_to_terminal("LANG", "C.UTF-8");
    SKIP_WITHOUT_TERMINAL(shown);
    EXPECT_EQ(*shown, table_line_utf8);
}

TEST_F(ConsolePrintf, TerminalOfAnotherCharacterSetGetsTheCp932Bytes) {
    const auto plain = print_to_terminal(nullptr, nullptr);
    SKIP_WITHOUT_TERMINAL(plain);
    EXPECT_EQ(*plain, table_line_cp932);
    EXPECT_EQ(print_to_terminal("LANG", "ja_JP.SJIS"), table_line_cp932);
}

// A locale whose decimal point is a comma, for telling whether console_printf took the
// environment's locale into the program (setlocale(LC_ALL, "") would make "%.3f" print 1,500).
constexpr const char* comma_locale = "de_DE.UTF-8";

bool locale_installed(const char* name) {
    const locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;
    freelocale(locale);
    return true;
}

TEST_F(ConsolePrintf, LocaleSettingIsLeftAlone) {
    if (!locale_installed(comma_locale)) {
        GTEST_SKIP() << comma_locale << " is not installed here (./kit test generates it)";
    }
    // The locale does what the check relies on: in it, %.3f prints a comma.
    ASSERT_NE(std::setlocale(LC_NUMERIC, comma_locale), nullptr);
    char number[16];
    std::snprintf(number, sizeof number, "%.3f", 1.5);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_STREQ(number, "1,500");

    setenv("LC_ALL", comma_locale, 1);
    const auto shown = print_to_terminal(nullptr, nullptr);
    SKIP_WITHOUT_TERMINAL(shown);
    EXPECT_EQ(*shown, table_line_utf8);  // the locale was read: the terminal got UTF-8
    std::snprintf(number, sizeof number, "%.3f", 1.5);
    EXPECT_STREQ(number, "1.500");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

}  // namespace
