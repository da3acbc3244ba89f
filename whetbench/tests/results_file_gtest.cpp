// The record's layout, the reading of replies, and the checked append.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "results_file.h"
#include "section_titles.h"
#include "whetbench_driver.h"
#include "whetstone_recorder.h"

namespace {

// Fills the global tables that format_record reads, so each Record test calls this first and then
// changes single entries; called later, it would overwrite those changes. Entry 0 of the tables is
// left alone, as the sections count from 1.
void set_tables() {
    const float checks[9] = {0,
                             -1.12475013732910156f,
                             -1.12274742126464844f,
                             1.0f,
                             12.0f,
                             0.49911010265350342f,
                             0.99999982118606567f,
                             3.0f,
                             0.75110864639282227f};
    const float flops[9] = {0, 1143.736f, 914.819f, 0, 0, 0, 647.717f, 0, 0};
    // A rate of 99999 is a marker, not a speed: it sends a section to the MFLOPS column. Sections
    // 1, 2 and 6 carry it and have their figure in flops; the other sections have 0 there and
    // print this rate under MOPS.
    const float mops[9] = {0,        99999.0f, 99999.0f, 2819.179f, 3618.052f,
                           171.189f, 99999.0f, 598.504f, 95.381f};
    const float seconds[9] = {0,       1.007f,  6.058f,  1.414f, 10.034f,
                              17.191f, 30.327f, 12.121f, 15.153f};
    for (int i = 1; i <= 8; i++) {
        std::strcpy(headings[i], section_titles[i]);
        results[i] = checks[i];
        loop_mflops[i] = flops[i];
        loop_mops[i] = mops[i];
        loop_time[i] = seconds[i];
    }
    mwips = 4338.31f;
    // The section times above add up to 93.305, so the 93.505 expected in the record shows that
    // the total is printed from TimeUsed and not added up again.
    TimeUsed = 93.505f;
    this_month = 7;
    this_year = 2031;
}

// A stream that reads the text.
std::FILE* text_stream(const std::string& text) {
    // A temporary file is opened in binary mode, so CR, LF and NUL bytes reach the reader
    // unchanged. The caller closes the stream, which also removes the file.
    std::FILE* stream = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream);
    // Moves back to the start for reading; a switch from writing to reading needs such a
    // repositioning.
    std::rewind(stream);
    return stream;
}

std::string formatted_record(const char details[][detail_size]) {
    char buffer[16384];
    // The string is built from the returned length. A record that did not fit would give length 0
    // and an empty string, which fails the comparisons in the tests.
    const std::size_t length = format_record(buffer, sizeof buffer, details);
    return std::string(buffer, length);
}

// The part of the record that depends on set_tables alone, not on the details. The spreadsheet
// line has an order of its own: the rating, then sections 1, 2, 6, 5, 8, 4, 3 and 7, so 647.717 of
// N6 comes before 171.189 of N5.
const char* const figures_of_record =
    "Loop content                   Result              MFLOPS      MOPS   Seconds\n"
    "\n"
    "N1 floating point      -1.12475013732910156      1143.736               1.007\n"
    "N2 floating point      -1.12274742126464844       914.819               6.058\n"
    "N3 if then else         1.00000000000000000                2819.179     1.414\n"
    "N4 fixed point         12.00000000000000000                3618.052    10.034\n"
    "N5 sin,cos etc.         0.49911010265350342                 171.189    17.191\n"
    "N6 floating point       0.99999982118606567       647.717              30.327\n"
    "N7 assignments          3.00000000000000000                 598.504    12.121\n"
    "N8 exp,sqrt etc.        0.75110864639282227                  95.381    15.153\n"
    "\n"
    "MWIPS                                            4338.310              93.505\n"
    "\n"
    "Results  to  load  to  spreadsheet                  MWIPS   Mflops1   Mflops2   Mflops3"
    "   Cosmops   Expmops  Fixpmops    Ifmops    Eqmops\n"
    "Results  to  load  to  spreadsheet               4338.310  1143.736   914.819   647.717"
    "   171.189    95.381  3618.052  2819.179   598.504\n"
    "\n";

// The e-mail line ends in one blank more than its label has, because clear_details leaves a single
// blank in that field and the others empty.
TEST(Record, UnattendedDetailsLeaveOnlyTheLabels) {
    set_tables();
    char details[detail_count][detail_size];
    clear_details(details);
    EXPECT_EQ(formatted_record(details),
              std::string("----------------- ----------------------------- --------- --------- "
                          "--------- --------- --------- --------- --------- --------- ---------\n"
                          "Whetstone Single  Precision Benchmark in C/C++\n"
                          "\n"
                          "Month run         7/2031\n"
                          "PC model          \n"
                          "CPU               \n"
                          "Clock MHz         \n"
                          "Cache             \n"
                          "H/W Options       \n"
                          "OS/DOS            \n"
                          "Compiler          testcc\n"
                          "OptLevel          -O2 -DTEST\n"
                          "Run by            \n"
                          "From              \n"
                          "E-mail address     \n"
                          "\n") +
                  figures_of_record);
}

TEST(Record, DetailsGoToTheirLines) {
    set_tables();
    // The e-mail address is entry 0 although its line comes last in the record; the other entries
    // follow the order of their lines. The compiler and option lines between OS and name take
    // nothing from this array.
    char details[detail_count][detail_size] = {"me@example.org", "Model", "Chip", "3000", "1 MB",
                                               "Opts",           "OS",    "Name", "Place"};
    const std::string record = formatted_record(details);
    EXPECT_NE(record.find("Month run         7/2031\n"
                          "PC model          Model\n"
                          "CPU               Chip\n"
                          "Clock MHz         3000\n"
                          "Cache             1 MB\n"
                          "H/W Options       Opts\n"
                          "OS/DOS            OS\n"
                          "Compiler          testcc\n"
                          "OptLevel          -O2 -DTEST\n"
                          "Run by            Name\n"
                          "From              Place\n"
                          "E-mail address    me@example.org\n\n"),
              std::string::npos);
}

TEST(Record, AMopsRateOfExactlyTheMarkerTakesTheMflopsLayout) {
    set_tables();
    // N3 normally prints under MOPS. With the marker it must print its MFLOPS figure, even though
    // that is 0.
    loop_mops[3] = 99999.0f;
    loop_mflops[3] = 0.0f;
    char details[detail_count][detail_size];
    clear_details(details);
    EXPECT_NE(formatted_record(details).find(
                  "N3 if then else         1.00000000000000000         0.000               "
                  "1.414\n"),
              std::string::npos);
}

TEST(Record, ThatDoesNotFitIsNotFormatted) {
    set_tables();
    char details[detail_count][detail_size];
    clear_details(details);
    char small[512];
    // The record is longer than 512 bytes. The result is then 0, not the length of a shortened
    // text.
    EXPECT_EQ(format_record(small, sizeof small, details), 0u);
}

// One input and what two reads in a row must leave in their fields. The input is a std::string so
// that it can hold a NUL.
struct ReplyCase {
    std::string input;
    const char* first;
    const char* second;
};

TEST(Reply, KeepsAtMost79CharactersAndDiscardsTheRestOfTheLine) {
    const std::string long79(79, 'a');
    const std::string long78(78, 'b');
    const std::string over = long79 + "cdefgh";
    const ReplyCase cases[] = {
        {"Model\nChip\n", "Model", "Chip"},
        {"\nChip\n", "", "Chip"},   // an empty reply empties the field
        {"last", "last", "start"},  // a reply ended by the end of input
        {"", "start", "start"},     // no input: the field keeps its value
        {"Model\n", "Model", "start"},
        {"a b\tc \r\n2\r\n", "a b\tc ", "2"},  // CR LF: the CR belongs to the line break
        {"a\rb\n\r\n", "a\rb", ""},            // a CR inside a reply is kept
        {"one\r", "one\r", "start"},           // no line feed follows: not a line break
        {std::string("one\0x\nTWO\n", 10), "one", "TWO"},  // a NUL does not end the line
    };
    for (const ReplyCase& c : cases) {
        std::FILE* in = text_stream(c.input);
        // The start value tells a field that was left alone from one that an empty reply emptied.
        // For "last", the first read takes the text and the second finds no input, so it stays
        // "start".
        char first[detail_size] = "start";
        char second[detail_size] = "start";
        read_reply(first, in);
        // Reading again from the same stream shows where the first read stopped.
        read_reply(second, in);
        std::fclose(in);
        EXPECT_STREQ(first, c.first) << c.input;
        EXPECT_STREQ(second, c.second) << c.input;
    }
    // The CR of a CR LF goes with the line break also where it falls past the kept characters.
    const std::string lengths[] = {long79, long78, over, long78 + "\r", long79 + "\r"};
    // Entry i is what must be kept of lengths[i]. In the fourth, the CR is the 79th character and
    // would fit, yet it is dropped with the line break.
    const std::string kept[] = {long79, long78, long79, long78, long79};
    for (int i = 0; i < 5; i++) {
        const std::string input = lengths[i] + "\nnext\n";
        std::FILE* in = text_stream(input);
        char first[detail_size] = "";
        char second[detail_size] = "";
        read_reply(first, in);
        read_reply(second, in);
        std::fclose(in);
        EXPECT_EQ(std::string(first), kept[i]);
        // The 85 characters of the third input leave "cdefgh" over; had it stayed in the stream,
        // it would turn up here instead of "next".
        EXPECT_STREQ(second, "next") << "after a reply of " << lengths[i].size();
    }
}

TEST(Details, StartWithABlankEmailAddressAndEmptyFields) {
    char details[detail_count][detail_size];
    // Fills the fields with nonzero bytes and no terminator, so that the checks pass only if
    // clear_details writes every field.
    std::memset(details, 'x', sizeof details);
    clear_details(details);
    EXPECT_STREQ(details[0], " ");
    for (int i = 1; i < detail_count; i++) EXPECT_STREQ(details[i], "");
}

TEST(Date, IsTheMonthAndYearOfTheLocalDate) {
    // The clock is read on both sides of what_date, since the month may change during the test;
    // either reading may match.
    const std::time_t before = std::time(nullptr);
    what_date();
    const std::time_t after = std::time(nullptr);
    // The structure is copied at once because localtime may reuse its storage in the next call.
    const std::tm early = *std::localtime(&before);
    const std::tm late = *std::localtime(&after);
    // tm_mon counts from 0 and tm_year from 1900, so July 2031 is held as 6 and 131.
    const bool is_early = this_month == early.tm_mon + 1 && this_year == early.tm_year + 1900;
    const bool is_late = this_month == late.tm_mon + 1 && this_year == late.tm_year + 1900;
    EXPECT_TRUE(is_early || is_late) << int{this_month} << "/" << this_year;
}

TEST(Append, AFullDeviceIsAFailureOnStandardError) {
    // Writing to this device fails with "No space left on device", which gives a full disk without
    // filling one.
    std::FILE* full = std::fopen("/dev/full", "a+");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without a buffer the failure comes at the write itself and not at a later flush. This has to
    // be set before any other use of the stream.
    std::setvbuf(full, nullptr, _IONBF, 0);
    ::testing::internal::CaptureStderr();
    // The length 7 counts the line feed but no terminating NUL. The stream is handed over here, so
    // the test does not close it.
    EXPECT_FALSE(append_record_and_close(full, "record\n", 7));
    // The message names Whets.txt although the stream is the device: the name does not come from
    // the stream.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "whetbench: the record could not be written to Whets.txt: No space left on "
              "device\n");
}

}  // namespace
