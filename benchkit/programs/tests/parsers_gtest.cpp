// The parsers on the programs' real outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "programs/programs.h"
#include "test_data.h"

using namespace benchkit;

// Runs the same expectations on a long and a short output, so beyond the fixed titles and exact
// results it checks relations between figures instead of the measured values themselves.
TEST(WhetbenchParser, ReadsEveryFigureOfARealRun) {
    for (const char* file : {"whetbench.stdout", "whetbench_short.stdout"}) {
        SCOPED_TRACE(file);
        const WhetOutput w = parse_whetbench(real_output(file));
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(w.problems.empty()) << w.problems.front();
        EXPECT_EQ(w.precision, "Single");
        EXPECT_TRUE(w.unattended);
        ASSERT_FALSE(w.calibration.empty());
        EXPECT_EQ(w.calibration.front().passes, 1);
        // Starts at 1 because each calibration step is compared with the one before it: 1, 5, 25
        // passes and so on.
        for (std::size_t i = 1; i < w.calibration.size(); ++i) {
            EXPECT_EQ(w.calibration[i].passes, w.calibration[i - 1].passes * 5);
        }
        ASSERT_TRUE(w.passes);
        EXPECT_GT(*w.passes, 0);
        EXPECT_FALSE(w.compiler_label.empty());
        EXPECT_FALSE(w.options_label.empty());
        // An ASSERT, since the loop below indexes eight sections and would read past the end of a
        // shorter list.
        ASSERT_EQ(w.sections.size(), 8u);
        const char* titles[] = {"N1 floating point", "N2 floating point", "N3 if then else",
                                "N4 fixed point",    "N5 sin,cos etc.",   "N6 floating point",
                                "N7 assignments",    "N8 exp,sqrt etc."};
        double seconds = 0;
        for (int i = 0; i < 8; ++i) {
            const WhetSection& s = w.sections[i];
            EXPECT_EQ(s.number, i + 1);
            EXPECT_EQ(s.title, titles[i]);
            // Ends the test before an empty optional is dereferenced below.
            ASSERT_TRUE(s.result && s.rate && s.seconds);
            EXPECT_GT(*s.rate, 0);
            seconds += *s.seconds;
        }
        // Compared as text, so the digits have to be kept as printed; a number turned back into
        // text could lose the trailing zeros.
        EXPECT_EQ(w.sections[2].result_text, "1.00000000000000000");
        EXPECT_EQ(w.sections[3].result_text, "12.00000000000000000");
        EXPECT_EQ(w.sections[6].result_text, "3.00000000000000000");
        // Eight section times, each rounded by up to 0.005 s, can move the sum by 0.04 s. For the
        // short run, 452 passes in 0.975 s give 4520 / 0.975 = 4635.897 against a printed
        // 4637.178, well inside the tolerance of a thousandth, about 4.6.
        ASSERT_TRUE(w.mwips && w.total_seconds);
        // The total is the sum of the printed section times, up to their rounding.
        EXPECT_NEAR(*w.total_seconds, seconds, 0.005 * 8);
        // MWIPS = passes × 100 / (10 × total section time).
        EXPECT_NEAR(*w.mwips, static_cast<double>(*w.passes) * 10.0 / *w.total_seconds,
                    *w.mwips * 1e-3);
        EXPECT_FALSE(w.wrong_answer);
    }
}

TEST(WhetbenchParser, KeepsTheLabelsExactlyAsPrinted) {
    // Labels may hold blanks; only the 18 blanks before them are layout.
    const std::string out = tampered(real_output("whetbench_short.stdout"), "\n                  -",
                                     "\n                  two  words -");
    // The inserted label has two blanks between its words, which a parser that splits on blanks
    // and joins again would turn into one.
    const WhetOutput w = parse_whetbench(out);
    EXPECT_EQ(w.options_label.substr(0, 11), "two  words ");
}

// The values are checked by position as well as by name, because the validation compares entries
// with one another and some members appear under two pointers.
TEST(DhrybenchParser, ReadsEveryValueAndResultOfARealRun) {
    const DhryOutput d = parse_dhrybench(real_output("dhrybench.stdout"));
    EXPECT_TRUE(d.problems.empty()) << d.problems.front();
    EXPECT_EQ(d.runs, 200000000);
    EXPECT_TRUE(d.execution_ended);
    EXPECT_FALSE(d.too_small);
    ASSERT_EQ(d.values.size(), 22u);
    EXPECT_EQ(d.values[0].name, "Int_Glob");
    EXPECT_EQ(d.values[0].value, "5");
    EXPECT_EQ(d.values[0].should_be, "5");
    EXPECT_EQ(d.values[5].name, "Arr_2_Glob[8][7]");
    EXPECT_EQ(d.values[5].value, "200000010");
    // The expected value stays the formula the program printed; working it out as 200000000 + 10
    // is left to the validation.
    EXPECT_EQ(d.values[5].should_be, "Number_Of_Runs + 10");
    // The report prints the pointer and its member on separate lines, and the parser joins them
    // into one name. Without the pointer's part, entries 6 and 11 would have the same name.
    EXPECT_EQ(d.values[6].name, "Ptr_Glob->Ptr_Comp");
    EXPECT_EQ(d.values[11].name, "Next_Ptr_Glob->Ptr_Comp");
    EXPECT_EQ(d.values[11].value, d.values[6].value);
    EXPECT_EQ(d.values[10].value, "DHRYSTONE PROGRAM, SOME STRING");
    EXPECT_EQ(d.values[21].name, "Str_2_Loc");
    // The rate of 33658700.0 per second means 0.0297 us per run, which is printed as 0.0. One
    // decimal allows an error of 0.05, and the extra 1e-9 leaves room for binary rounding.
    ASSERT_TRUE(d.usec_per_run && d.dhrystones_per_second);
    EXPECT_GT(*d.dhrystones_per_second, 0);
    // The printed microseconds have one decimal; the rate has the precision.
    EXPECT_NEAR(*d.usec_per_run, 1e6 / *d.dhrystones_per_second, 0.05 + 1e-9);
}

TEST(DhrybenchParser, ATooShortRunHasNoResultsAndSaysWhy) {
    const DhryOutput d = parse_dhrybench(real_output("dhrybench_too_small.stdout"));
    EXPECT_TRUE(d.problems.empty()) << d.problems.front();
    EXPECT_EQ(d.runs, 1000);
    EXPECT_TRUE(d.too_small);
    EXPECT_FALSE(d.dhrystones_per_second);
    // The number of runs is known even when the time is not, so that figure is left out; the
    // others must be empty and carry the reason.
    for (const Measure& m : dhrybench_measures(d)) {
        if (m.name == "runs") continue;
        EXPECT_FALSE(m.value) << m.name;
        EXPECT_NE(m.reason.find("under 2000 ms"), std::string::npos) << m.name;
    }
}

TEST(SortbenchParser, ReadsTheWholeTableOfARealRun) {
    const SortOutput s = parse_sortbench(real_output("sortbench.stdout"));
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    EXPECT_TRUE(s.error_lines.empty());
    const std::vector<long long> lengths = {10,  20,  30,  40,   50,    64,     100,
                                            128, 256, 512, 1024, 10000, 100000, 1000000};
    // Length times count stays near 1000000: 64 x 15620 = 999680, and 1024 x 980 = 1003520. The
    // last length therefore has a count of 1.
    const std::vector<long long> base_counts = {100000, 50000, 33333, 25000, 20000, 15620, 10000,
                                                7810,   3900,  1950,  980,   100,   10,    1};
    EXPECT_EQ(s.lengths, lengths);
    EXPECT_EQ(s.base_counts, base_counts);
    ASSERT_EQ(s.routines.size(), 5u);
    const char* ids[] = {"shell_sort", "comb_sort", "quick_insert_sort", "c_qsort", "my_qsort"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.routines[i].id, ids[i]);
        // Makes the indexes 0 and 13 used below valid.
        ASSERT_EQ(s.routines[i].us_per_call.size(), 14u);
        for (const auto& t : s.routines[i].us_per_call) {
            ASSERT_TRUE(t);
            EXPECT_GT(*t, 0);
        }
        // Sorting a million takes longer than sorting ten.
        EXPECT_GT(*s.routines[i].us_per_call[13], *s.routines[i].us_per_call[0]);
    }
    EXPECT_EQ(s.routines[2].title, "quick+insert sort");
    // Five routines at fourteen lengths, with the routine as the outer loop, so the first figure
    // is the first routine at the shortest length.
    EXPECT_EQ(sortbench_measures(s).size(), 70u);
    EXPECT_EQ(sortbench_measures(s)[0].name, "shell_sort.10");
}

TEST(ResizebenchParser, ReadsTheHeaderAndTheTableLine) {
    const ResizeOutput r = parse_resizebench(real_output("resizebench.stdout"));
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    // calls is an optional, and an empty one is unequal to 10, so this also proves that the header
    // was read.
    EXPECT_EQ(r.calls, 10);
    EXPECT_EQ(r.name, "test");
    ASSERT_TRUE(r.ms_per_call);
    EXPECT_GT(*r.ms_per_call, 0);
}

TEST(ResizebenchParser, AClockThatDidNotAdvanceGivesNoTimeAndAReason) {
    const ResizeOutput r = parse_resizebench(real_output("resizebench_zero.stdout"));
    // A printed "---" is a regular result: the line counts as found and no problem is added. Only
    // the figure goes without a value.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_TRUE(r.line_found);
    EXPECT_FALSE(r.ms_per_call);
    const auto m = resizebench_measures(r);
    // Checks the position first, so that the two expectations below cannot pass on another figure.
    ASSERT_EQ(m[1].name, "ms_per_call");
    EXPECT_FALSE(m[1].value);
    EXPECT_NE(m[1].reason.find("---"), std::string::npos);
}

// Output cut short (a crash, a kill) is reported, never read as a complete run.
TEST(Parsers, ReportOutputCutShort) {
    // The parsers return different types, so each case wraps its parser in a function that gives
    // just the problems.
    struct Case {
        const char* file;
        std::function<std::vector<std::string>(const std::string&)> problems;
    };
    const Case cases[] = {
        {"whetbench.stdout", [](const std::string& t) { return parse_whetbench(t).problems; }},
        {"dhrybench.stdout", [](const std::string& t) { return parse_dhrybench(t).problems; }},
        {"sortbench.stdout", [](const std::string& t) { return parse_sortbench(t).problems; }},
        {"resizebench.stdout", [](const std::string& t) { return parse_resizebench(t).problems; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = real_output(c.file);
        // The whole output must be free of problems first; otherwise the next line could pass for
        // a reason that has nothing to do with the cut.
        EXPECT_TRUE(c.problems(out).empty());
        EXPECT_FALSE(c.problems(out.substr(0, out.size() * 2 / 3)).empty());
        EXPECT_FALSE(c.problems("").empty());
    }
}

TEST(Parsers, PrintedNumbers) {
    EXPECT_EQ(parse_printed_number("  12.500"), 12.5);
    EXPECT_EQ(parse_printed_number("-3"), -3.0);
    // Infinity and not-a-number are parsed values, so the optional is filled. Callers have to test
    // for them separately from a text that is no number, such as "---".
    EXPECT_TRUE(std::isinf(*parse_printed_number("inf")));
    EXPECT_TRUE(std::isnan(*parse_printed_number("-nan")));
    EXPECT_FALSE(parse_printed_number("---"));
    // The whole text has to be a number; leading digits are not enough.
    EXPECT_FALSE(parse_printed_number("12.5x"));
}

// A line of any length and any bytes is read or reported, never a crash; what is quoted of it
// in a problem stays short, and so does the list of problems.
TEST(Parsers, AnyLineLengthAndAnyBytesAreReadOrReportedNeverACrash) {
    std::string every_byte;
    // The counter is an int because a char cannot reach 256. The bytes include a zero and a
    // newline, so the inserted text holds a zero byte and breaks into two lines.
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string long_digits(1 << 20, '1');
    struct Case {
        const char* file;
        std::string line;  // inserted after the first line
        std::function<std::vector<std::string>(const std::string&)> problems;
    };
    const Case cases[] = {
        {"whetbench.stdout", "N1 floating point  " + long_digits,
         [](const std::string& t) { return parse_whetbench(t).problems; }},
        {"whetbench.stdout", "MWIPS  " + long_digits + " " + long_digits,
         [](const std::string& t) { return parse_whetbench(t).problems; }},
        {"dhrybench.stdout", "Dhrystones per Second:  " + long_digits + ".5",
         [](const std::string& t) { return parse_dhrybench(t).problems; }},
        {"sortbench.stdout", ",shell sort         ," + std::string(1 << 20, ','),
         [](const std::string& t) { return parse_sortbench(t).problems; }},
        {"resizebench.stdout", ",test," + long_digits + ",",
         [](const std::string& t) { return parse_resizebench(t).problems; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string out = real_output(c.file);
        // Inserting after the first line leaves the real report around the odd line, so the parser
        // meets it in the middle of its work.
        const std::size_t second_line = out.find('\n') + 1;
        out.insert(second_line, c.line + "\n" + every_byte + "\n");
        std::string many;
        for (int i = 0; i < 1000; ++i) many += c.line.substr(0, 40) + "x\n";
        // Three shapes are tried: a real report with odd lines inside, a thousand broken lines
        // without a report, and raw bytes whose last line is a million digits with no newline.
        for (const std::string& text : {out, many, every_byte + long_digits}) {
            const auto problems = c.problems(text);
            // The extra entry is the closing line that counts what was left out.
            EXPECT_LE(problems.size(), problems_kept + 1);
            for (const auto& p : problems) EXPECT_LT(p.size(), 400u) << p.substr(0, 400);
        }
    }
    // Numbers too long for a double are still numbers.
    EXPECT_TRUE(std::isinf(*parse_printed_number(long_digits)));
    // The value is 1e-401, below the smallest double, so it is read as 0 and not refused.
    EXPECT_EQ(parse_printed_number("0." + std::string(400, '0') + "1"), 0.0);
}

// The digits after the point are counted from the text, since 0.5 and 0.500 are the same double.
// Text without a finite number gives -1.
TEST(Parsers, PrintedDecimals) {
    EXPECT_EQ(printed_decimals("0.011"), 3);
    EXPECT_EQ(printed_decimals(" 42 "), 0);
    EXPECT_EQ(printed_decimals("-1.12475013732910156"), 17);
    EXPECT_EQ(printed_decimals("---"), -1);
    EXPECT_EQ(printed_decimals("inf"), -1);
}

// A rate that is no finite number gives no time per run: null with the reason, never 0.
TEST(DhrybenchParser, ARateOfInfOrNanLeavesTheTimesUnknown) {
    for (const char* printed : {"inf", "-nan"}) {
        SCOPED_TRACE(printed);
        const DhryOutput d = parse_dhrybench(
            tampered(real_output("dhrybench.stdout"), "Second:                      33658700.0",
                     std::string("Second:                      ") + printed));
        // The rate itself is read, as infinity or not-a-number; it is the figures made from it
        // that must stay empty.
        ASSERT_TRUE(d.dhrystones_per_second);
        for (const Measure& m : dhrybench_measures(d)) {
            if (m.name == "runs") continue;
            EXPECT_FALSE(m.value) << m.name;
            EXPECT_FALSE(m.reason.empty()) << m.name;
        }
        // Kept in a variable because both iterators given to find_if must belong to the same
        // vector.
        const auto measures = dhrybench_measures(d);
        const auto usec = std::find_if(measures.begin(), measures.end(),
                                       [](const Measure& m) { return m.name == "usec_per_run"; });
        EXPECT_EQ(usec->reason, std::string(printed) == "inf"
                                    ? "Dhrystones per second is infinite"
                                    : "Dhrystones per second is not a number");
    }
}

// A flood of lines that look like the report's own is counted, not kept: what a parser holds
// stays as small as a real report's.
TEST(Parsers, AFloodOfReportLinesIsCountedNotKept) {
    const int flood = 100000;
    std::string sort = real_output("sortbench.stdout");
    std::string dhry = real_output("dhrybench.stdout");
    std::string whet = real_output("whetbench.stdout");
    const std::string sort_line = sort.substr(sort.find(",shell sort"));
    const std::string whet_line = whet.substr(whet.find("N1 floating point"));
    std::string sort_flood, table_flood, dhry_flood, whet_flood;
    for (int i = 0; i < flood; ++i) {
        // Takes the real line up to and including its newline, so the flood has the same form as
        // the report's own line.
        sort_flood += sort_line.substr(0, sort_line.find('\n') + 1);
        table_flood += "*** int (4bytes)\n,  count ,  10,\n";
        dhry_flood += "Int_Glob:            5\n";
        whet_flood += whet_line.substr(0, whet_line.find('\n') + 1);
    }
    const SortOutput s = parse_sortbench(sort + sort_flood);
    // The five real routines count towards the cap; flood lines fill the rest, and later ones
    // become problems.
    EXPECT_EQ(s.routines.size(), problems_kept);
    ASSERT_EQ(s.problems.size(), problems_kept + 1);
    EXPECT_EQ(s.problems.back().rfind("and ", 0), 0u) << s.problems.back();
    const SortOutput tables = parse_sortbench(sort + table_flood);
    // The flood's tables have a single length, 10. Still finding fourteen shows that a later table
    // does not overwrite the first.
    EXPECT_EQ(tables.lengths.size(), 14u);
    EXPECT_EQ(tables.problems.size(), problems_kept + 1);

    const auto at = dhry.find("Int_Glob:");
    // insert changes dhry itself and returns it. The flood stands before the first real value, so
    // the cap is reached before the report's own values arrive.
    const DhryOutput d = parse_dhrybench(dhry.insert(at, dhry_flood));
    EXPECT_EQ(d.values.size(), problems_kept);
    EXPECT_EQ(d.problems.size(), problems_kept + 1);

    const WhetOutput w = parse_whetbench(whet + whet_flood);
    EXPECT_EQ(w.sections.size(), 8u);
    // Repeats of a section are counted and reported once: the real line and 100000 copies make
    // 100001.
    EXPECT_EQ(w.problems,
              (std::vector<std::string>{"section N1 printed " + std::to_string(flood + 1) +
                                        " times, expected once"}));
}
