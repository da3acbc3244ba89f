#include <gtest/gtest.h>

#include <string>

#include "util/util.h"

using namespace benchkit;

// Text from a results file or a program's output lands in Markdown, CSV and on the terminal: it
// must stay one cell, stay text, and never steer the terminal.
TEST(HostileText, StaysOneCellAndText) {
    const struct {
        std::string in, markdown, csv, terminal;
    } cases[] = {
        {"shell_sort.100", "shell_sort.100", "shell_sort.100", "shell_sort.100"},
        {"a|b\nc", "a\\|b c", "\"a|b\nc\"", "a|b\\nc"},
        {"<script>alert(1)</script>", "&lt;script>alert(1)&lt;/script>",
         "<script>alert(1)</script>", "<script>alert(1)</script>"},
        {"=cmd|' /C calc'!A0", "=cmd\\|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\"",
         "=cmd|' /C calc'!A0"},
        {"+1", "+1", "\"'+1\"", "+1"},
        {"-ffp-contract=off", "-ffp-contract=off", "\"'-ffp-contract=off\"", "-ffp-contract=off"},
        {"@SUM(A1)", "@SUM(A1)", "\"'@SUM(A1)\"", "@SUM(A1)"},
        {"a,\"b\"", "a,\"b\"", "\"a,\"\"b\"\"\"", "a,\"b\""},
        {"\033[31mred\033[0m", "\\x1b[31mred\\x1b[0m", "\033[31mred\033[0m",
         "\\x1b[31mred\\x1b[0m"},
        {"tab\there\r", "tab\\there ", "\"tab\there\r\"", "tab\\there\\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(markdown_cell(c.in), c.markdown);
        EXPECT_EQ(csv_field(c.in), c.csv);
        EXPECT_EQ(printable(c.in), c.terminal);
    }
}
