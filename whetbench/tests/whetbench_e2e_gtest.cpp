// Whole runs of whetbench: the exact bytes of standard output, standard error and "Whets.txt",
// and the exit status. The test builds read scripted clocks (readings in milliseconds, two per
// section), so that a run is short and its figures are known; their labels are fixed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "short_build_labels.h"

namespace {

const std::string fake_clock_build = WHETBENCH_FAKE_CLOCK;
const std::string zero_check_build = WHETBENCH_ZERO_CHECK;
const std::string short_build = WHETBENCH_SHORT;

// One calibration attempt of 10 s (N1 measured 30 s, charged 3 s), so 10 passes; then the
// measured run with section times 2, 4, 1, 2, 3, 5, 2.5 and 0.5 s.
const char* const clock_run_a =
    "0,30000,30000,31000,31000,32000,32000,33000,33000,34000,34000,35000,35000,36000,36000,37000,"
    "40000,60000,60000,64000,64000,65000,65000,67000,67000,70000,70000,75000,75000,77500,77500,"
    "78000";

// Attempts of 1 s (1 pass), exactly 2 s (5 passes: not more than 2, so the calibration goes
// on) and 1250 s (25 passes), so 100 x 25 / 1250 = 2 passes; then the measured run.
const char* const clock_run_b =
    "0,1250,1250,1375,1375,1500,1500,1625,1625,1750,1750,1875,1875,2000,2000,2125,"
    "3000,5500,5500,5750,5750,6000,6000,6250,6250,6500,6500,6750,6750,7000,7000,7250,"
    "10000,5010000,5010000,5110000,5110000,5210000,5210000,5310000,5310000,5410000,5410000,"
    "5560000,5560000,5660000,5660000,5760000,"
    "6000000,6010000,6010000,6012000,6012000,6013000,6013000,6014000,6014000,6016000,6016000,"
    "6020000,6020000,6021000,6021000,6022000";

const char* const run_a_calibration =
    "Calibrate\n"
    "      10.00 Seconds          1   Passes (x 100)\n"
    "\n"
    "Use 10  passes (x 100)\n";

const char* const run_b_calibration =
    "Calibrate\n"
    "       1.00 Seconds          1   Passes (x 100)\n"
    "       2.00 Seconds          5   Passes (x 100)\n"
    "    1250.00 Seconds         25   Passes (x 100)\n"
    "\n"
    "Use 2  passes (x 100)\n";

const char* const table_heading =
    "\n"
    "          Single Precision C/C++ Whetstone Benchmark\n"
    "                  testcc\n"
    "                  -O2 -DTEST\n"
    "\n"
    "Loop content                  Result              MFLOPS      MOPS   Seconds\n"
    "\n";

const char* const run_a_console =
    "N1 floating point     -1.12475013732910156         0.096              2.000\n"
    "N2 floating point     -1.12274742126464844         0.336              4.000\n"
    "N3 if then else        1.00000000000000000                   1.035    1.000\n"
    "N4 fixed point        12.00000000000000000                   1.575    2.000\n"
    "N5 sin,cos etc.        0.49911010265350342                   0.277    3.000\n"
    "N6 floating point      0.99999982118606567         1.079              5.000\n"
    "N7 assignments         3.00000000000000000                   0.739    2.500\n"
    "N8 exp,sqrt etc.       0.75110864639282227                   0.744    0.500\n"
    "\n"
    "MWIPS                                              5.000             20.000\n"
    "\n";

const char* const run_a_figures =
    "N1 floating point      -1.12475013732910156         0.096               2.000\n"
    "N2 floating point      -1.12274742126464844         0.336               4.000\n"
    "N3 if then else         1.00000000000000000                   1.035     1.000\n"
    "N4 fixed point         12.00000000000000000                   1.575     2.000\n"
    "N5 sin,cos etc.         0.49911010265350342                   0.277     3.000\n"
    "N6 floating point       0.99999982118606567         1.079               5.000\n"
    "N7 assignments          3.00000000000000000                   0.739     2.500\n"
    "N8 exp,sqrt etc.        0.75110864639282227                   0.744     0.500\n"
    "\n"
    "MWIPS                                               5.000              20.000\n"
    "\n"
    "Results  to  load  to  spreadsheet                  MWIPS   Mflops1   Mflops2   Mflops3"
    "   Cosmops   Expmops  Fixpmops    Ifmops    Eqmops\n"
    "Results  to  load  to  spreadsheet                  5.000     0.096     0.336     1.079"
    "     0.277     0.744     1.575     1.035     0.739\n"
    "\n";

const char* const run_b_console =
    "N1 floating point     -1.12475013732910156         0.038              1.000\n"
    "N2 floating point     -1.12274742126464844         0.134              2.000\n"
    "N3 if then else        1.00000000000000000                   0.207    1.000\n"
    "N4 fixed point        12.00000000000000000                   0.630    1.000\n"
    "N5 sin,cos etc.        0.49911010265350342                   0.083    2.000\n"
    "N6 floating point      0.99999982118606567         0.270              4.000\n"
    "N7 assignments         3.00000000000000000                   0.370    1.000\n"
    "N8 exp,sqrt etc.       0.75110864639282227                   0.074    1.000\n"
    "\n"
    "MWIPS                                              1.538             13.000\n"
    "\n";

const char* const run_b_figures =
    "N1 floating point      -1.12475013732910156         0.038               1.000\n"
    "N2 floating point      -1.12274742126464844         0.134               2.000\n"
    "N3 if then else         1.00000000000000000                   0.207     1.000\n"
    "N4 fixed point         12.00000000000000000                   0.630     1.000\n"
    "N5 sin,cos etc.         0.49911010265350342                   0.083     2.000\n"
    "N6 floating point       0.99999982118606567         0.270               4.000\n"
    "N7 assignments          3.00000000000000000                   0.370     1.000\n"
    "N8 exp,sqrt etc.        0.75110864639282227                   0.074     1.000\n"
    "\n"
    "MWIPS                                               1.538              13.000\n"
    "\n"
    "Results  to  load  to  spreadsheet                  MWIPS   Mflops1   Mflops2   Mflops3"
    "   Cosmops   Expmops  Fixpmops    Ifmops    Eqmops\n"
    "Results  to  load  to  spreadsheet                  1.538     0.038     0.134     0.270"
    "     0.083     0.074     0.630     0.207     0.370\n"
    "\n";

const char* const questions =
    "Enter the following which will be added with results to file WHETS.TXT\n"
    "When submitting a number of results you need only provide details once\n"
    "but a cross reference such as an abbreviated CPU type would be useful.\n"
    "You can kill (exit or close) the program now and no data will be added.\n"
    "\n"
    "PC Supplier/model     ? CPU chip              ? Clock MHz             ? "
    "Cache size            ? Chipset & H/W options ? OS/DOS version        ? "
    "Your name             ? Company/Location      ? E-mail address        ? ";

const char* const closing_text =
    "\n"
    "A new results file will have been created in the same directory as the\n"
    ".EXE files if one did not already exist. If you made a mistake on input, \n"
    "you can use a text editor to correct it, delete the results or copy \n"
    "them to a different file name. If you intend to run multiple tests you\n"
    "you may wish to rename WHETS.TXT with a more informative title.\n"
    "\n"
    "Please submit feedback and results files as a posting in Section 12\n"
    "or to tests@example.invalid\n"
    "\n";

const char* const closing_prompt =
    "Press any key to exit\n"
    "\n"
    "If this is displayed you must close the window in the normal way\n";

std::string title(bool interactive) {
    return std::string("\n Single Precision C/C++ Whetstone Benchmark\n\n") +
           (interactive ? "With run time input data\n\n" : "No run time input data\n\n");
}

// The month of the run is today's, whatever the build's date.
std::string month_line() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return "Month run         " + std::to_string(local.tm_mon + 1) + "/" +
           std::to_string(local.tm_year + 1900) + "\n";
}

struct Details {
    std::string model, cpu, clock, cache, options, os, name, from, email;
};

const Details unattended_details = {"", "", "", "", "", "", "", "", " "};

std::string record(const Details& d, const std::string& figures) {
    return "----------------- ----------------------------- --------- --------- --------- "
           "--------- --------- --------- --------- --------- ---------\n"
           "Whetstone Single  Precision Benchmark in C/C++\n"
           "\n" +
           month_line() + "PC model          " + d.model +
           "\n"
           "CPU               " +
           d.cpu +
           "\n"
           "Clock MHz         " +
           d.clock +
           "\n"
           "Cache             " +
           d.cache +
           "\n"
           "H/W Options       " +
           d.options +
           "\n"
           "OS/DOS            " +
           d.os +
           "\n"
           "Compiler          testcc\n"
           "OptLevel          -O2 -DTEST\n"
           "Run by            " +
           d.name +
           "\n"
           "From              " +
           d.from +
           "\n"
           "E-mail address    " +
           d.email +
           "\n"
           "\n"
           "Loop content                   Result              MFLOPS      MOPS   Seconds\n"
           "\n" +
           figures;
}

std::string unattended_run_a_output() {
    return title(false) + run_a_calibration + table_heading + run_a_console + closing_text;
}

class WholeRun : public ::testing::Test {
   protected:
    void SetUp() override { folder = make_temp_folder(); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    RunOptions options(const std::vector<std::string>& args, const std::string& clock,
                       const std::string& input = "") const {
        return {args, {"FAKE_CLOCK_PROCESS_TICKS=" + clock}, input, folder};
    }
    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::string& clock, const std::string& input = "") {
        return run_program(program, options(args, clock, input));
    }
    std::string results_file() const { return read_file(folder + "/Whets.txt"); }
    // An earlier record as the build's programs write one: with CR LF line ends on Windows.
    void write_results_file(const std::string& text) const {
        std::string lines;
        for (char c : text)
            lines += c == '\n' && runs_windows_programs() ? "\r\n" : std::string(1, c);
        std::ofstream(folder + "/Whets.txt", std::ios::binary) << lines;
    }

    std::string folder;
};

TEST_F(WholeRun, UnattendedPrintsTheReportAndAppendsOneRecord) {
    const RunResult result = run(fake_clock_build, {"N"}, clock_run_a);
    EXPECT_EQ(result.out, unattended_run_a_output());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(results_file(), record(unattended_details, run_a_figures));
}

// Waits until done() holds, or the program has ended, for a minute at most; tells whether
// done() held.
bool wait_for(const StartedRun& run, const std::function<bool()>& done) {
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 5) {
        if (done()) return true;
        if (program_ended(run)) return done();
        usleep(5000);
    }
    return false;
}

// Whether the process waits for a lock that another holds: /proc/locks lists such a waiter as
// "N: -> FLOCK  ADVISORY  WRITE PID ...".
bool waits_for_a_lock(pid_t pid) {
    std::istringstream locks(read_file("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access, holder;
        fields >> number >> arrow >> kind >> mode >> access >> holder;
        if (arrow == "->" && holder == std::to_string(pid)) return true;
    }
    return false;
}

bool byte_waiting(int descriptor) {
    pollfd end{descriptor, POLLIN, 0};
    return poll(&end, 1, 0) == 1;
}

// The section lines reach standard output one by one while the run goes on, so that a reader of
// the pipe (benchkit's status line) sees each as it comes and a run stopped at a time limit
// keeps them. The scripted clock holds the program at the end reading of each measured section.
TEST_F(WholeRun, EachSectionLineIsWrittenBeforeTheNextSectionEnds) {
    const std::string gate = folder + "/gate";
    std::filesystem::create_directory(gate);
    ASSERT_EQ(mkfifo((gate + "/arrived").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((gate + "/release").c_str(), 0600), 0);
    // Read and write ends at once: neither this open nor the program's blocks.
    const int arrived = open((gate + "/arrived").c_str(), O_RDWR | O_CLOEXEC);
    const int release = open((gate + "/release").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(arrived, 0);
    ASSERT_GE(release, 0);
    // Sixteen readings for the calibration attempt, then two per measured section.
    std::istringstream readings(clock_run_a);
    std::string clock;
    std::string reading;
    for (int i = 0; std::getline(readings, reading, ','); i++) {
        const bool section_end = i >= 16 && i % 2 == 1;
        clock += std::string(i > 0 ? "," : "") + (section_end ? "w" : "") + reading;
    }
    RunOptions given = options({"N"}, clock);
    given.environment.push_back("FAKE_CLOCK_GATE=" + gate);
    const StartedRun running = start_program(fake_clock_build, given);

    std::string shown = title(false) + run_a_calibration + table_heading;
    std::istringstream section_lines(run_a_console);
    for (int section = 1; section <= 8; section++) {
        if (!wait_for(running, [&] { return byte_waiting(arrived); })) {
            ADD_FAILURE() << "the run did not reach the end of section " << section;
            break;
        }
        char byte = 0;
        EXPECT_EQ(read(arrived, &byte, 1), 1);
        EXPECT_EQ(read_file(running.out_path), shown) << "while section " << section << " runs";
        EXPECT_EQ(write(release, &byte, 1), 1);
        std::string line;
        std::getline(section_lines, line);
        shown += line + "\n";
    }
    const RunResult result = finish_program(running);
    EXPECT_EQ(result.out, unattended_run_a_output());
    EXPECT_EQ(result.exit_status, 0);
    close(arrived);
    close(release);
}

TEST_F(WholeRun, ASecondRunAppendsASecondRecord) {
    ASSERT_EQ(run(fake_clock_build, {"nothing"}, clock_run_a).exit_status, 0);
    ASSERT_EQ(run(fake_clock_build, {"n"}, clock_run_a).exit_status, 0);
    const std::string one = record(unattended_details, run_a_figures);
    EXPECT_EQ(results_file(), one + one);
}

TEST_F(WholeRun, InteractiveReadsNineAnswersAndCalibratesUntilMoreThanTwoSeconds) {
    const RunResult result =
        run(fake_clock_build, {}, clock_run_b,
            "Acme PC\nChip 9000\n3000\n512 KB\nnone\nLinux 6\nTester\nLab\ntester@example.org\n");
    EXPECT_EQ(result.out, title(true) + run_b_calibration + table_heading + run_b_console +
                              questions + closing_text + closing_prompt);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    const Details answers = {"Acme PC", "Chip 9000", "3000",
                             "512 KB",  "none",      "Linux 6",
                             "Tester",  "Lab",       "tester@example.org"};
    EXPECT_EQ(results_file(), record(answers, run_b_figures));
}

TEST_F(WholeRun, InputEndingEarlyStillGivesARecordAndALongReplyIsCut) {
    const std::string long_reply(85, 'M');
    const RunResult result = run(fake_clock_build, {"-n"}, clock_run_a, long_reply + "\nChip");
    EXPECT_EQ(result.out, title(true) + run_a_calibration + table_heading + run_a_console +
                              questions + closing_text + closing_prompt);
    EXPECT_EQ(result.exit_status, 0);
    const Details answers = {std::string(79, 'M'), "Chip", "", "", "", "", "", "", " "};
    EXPECT_EQ(results_file(), record(answers, run_a_figures));
}

// Only a regular file keeps a record whole: a FIFO that the program itself holds open for
// reading swallows it, /dev/null loses it, and neither can be cut back. Whatever is refused, the
// run ends before anything is measured, with the reason on standard error.
TEST_F(WholeRun, AResultsFileThatCannotBeUsedEndsBeforeMeasuringWithTheReason) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        std::string reason;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         "Is a directory"},
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
         "not a regular file"},
        {"a link to /dev/null",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
         "not a regular file"},
        {"a link to /dev/full",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/full", path); },
         "not a regular file"},
        {"a link into a missing folder",
         [](const std::string& path) {
             std::filesystem::create_symlink("missing/Whets.txt", path);
         },
         "No such file or directory"},
    };
    const std::string path = folder + "/Whets.txt";
    for (const Case& c : cases) {
        std::filesystem::remove_all(path);
        c.make(path);
        const RunResult result = run(fake_clock_build, {"N"}, clock_run_a);
        EXPECT_EQ(result.out, title(false) + "Cannot open results file \n\nPress any key\n")
            << c.what;
        EXPECT_EQ(result.err, "whetbench: Whets.txt could not be opened: " + c.reason + "\n")
            << c.what;
        EXPECT_EQ(result.exit_status, 1) << c.what;
    }
}

// A standard descriptor closed at start stays closed: the results file gets a descriptor of its
// own, so that the report never lands in the file and no answer is read out of an earlier record.
TEST_F(WholeRun, StandardDescriptorsClosedAtStartNeverReachTheResultsFile) {
    const std::string lost =
        "whetbench: standard output could not be written: Bad file descriptor\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<int> closed;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"input closed",
         {},
         {0},
         title(true) + run_a_calibration + table_heading + run_a_console + questions +
             closing_text + closing_prompt,
         "",
         0},
        {"output closed", {"N"}, {1}, "", lost, 4},
        // The Windows runtime flushes standard output when a question reads the input: the
        // write fails there, and at the end only the stream's error mark is left to tell.
        {"input and output closed",
         {},
         {0, 1},
         "",
         runs_windows_programs() ? "whetbench: standard output could not be written: write error\n"
                                 : lost,
         4},
    };
    const Details answers = {"Acme PC", "Chip 9000", "3000",
                             "512 KB",  "none",      "Linux 6",
                             "Tester",  "Lab",       "tester@example.org"};
    const std::string earlier = record(answers, run_b_figures);
    for (const Case& c : cases) {
        write_results_file(earlier);
        RunOptions given = options(c.args, clock_run_a);
        given.closed = c.closed;
        const RunResult result = run_program(fake_clock_build, given);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.exit_status, c.status) << c.what;
        // No answers: the fields keep their start values, which the unattended mode writes too.
        EXPECT_EQ(results_file(), earlier + record(unattended_details, run_a_figures)) << c.what;
    }
}

// A reply is the line up to its line break, whatever bytes it holds: a NUL must not hand the
// rest of its line to the next prompt, and a CR before the LF is part of the line break.
TEST_F(WholeRun, AnswersAreWholeLinesWhateverTheyHoldAndHoweverTheyEnd) {
    const char nul_in_reply[] =
        "Acme PC\0 2\nChip 9000\n3000\n512 KB\nnone\nLinux 6\nTester\nLab\ntester@example.org\n";
    const std::string with_nul(nul_in_reply, sizeof nul_in_reply - 1);
    const std::string written_on_windows =
        "Acme PC\r\nChip 9000\r\n3000\r\n512 KB\r\nnone\r\nLinux 6\r\nTester\r\nLab\r\n"
        "tester@example.org\r\n";
    const Details answers = {"Acme PC", "Chip 9000", "3000",
                             "512 KB",  "none",      "Linux 6",
                             "Tester",  "Lab",       "tester@example.org"};
    for (const std::string& input : {with_nul, written_on_windows}) {
        std::filesystem::remove(folder + "/Whets.txt");
        const RunResult result = run(fake_clock_build, {}, clock_run_a, input);
        EXPECT_EQ(result.out, title(true) + run_a_calibration + table_heading + run_a_console +
                                  questions + closing_text + closing_prompt);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(results_file(), record(answers, run_a_figures));
    }
}

// Above the report, which goes to a file the limit holds for too.
constexpr rlim_t file_size_limit = 16384;

std::string cut_back(std::size_t taken, const std::string& record_text) {
    return "whetbench: the record could not be written to Whets.txt: the file took only " +
           std::to_string(taken) + " of its " + std::to_string(record_text.size()) +
           " bytes and was cut back to its length before the record\n";
}

// Under a file-size limit (ulimit -f) that the record would cross, the record is whole or
// absent: a write that the limit cuts short is undone, one that the limit refuses fails, and
// the signal of the limit ends nothing, whether or not the program was started with it ignored.
// The sanitizer build checks the same as the release build here: a file-size limit, unlike an
// address-space or data limit, leaves the sanitizer's shadow memory alone.
TEST_F(WholeRun, ARecordAtAFileSizeLimitIsWholeOrAbsent) {
    const std::string report = title(false) + run_a_calibration + table_heading + run_a_console;
    const std::string too_large =
        "whetbench: the record could not be written to Whets.txt: File too large\n";
    struct Case {
        const char* what;
        std::size_t before;  // bytes in the file before the run
        bool ignore_signal;
        std::string err;
    };
    const Case cases[] = {
        {"the limit falls inside the record", file_size_limit - 500, false,
         cut_back(500, record(unattended_details, run_a_figures))},
        {"the file is at the limit", file_size_limit, false, too_large},
        {"the file is at the limit, the signal ignored at start", file_size_limit, true, too_large},
    };
    for (const Case& c : cases) {
        const std::string earlier(c.before, 'x');
        write_results_file(earlier);
        RunOptions given = options({"N"}, clock_run_a);
        given.limit = ResourceLimit{RLIMIT_FSIZE, file_size_limit};
        given.ignore_file_size_signal = c.ignore_signal;
        const RunResult result = run_program(fake_clock_build, given);
        EXPECT_EQ(result.out, report + closing_text) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.exit_status, 2) << c.what;
        EXPECT_EQ(results_file(), earlier) << c.what;
    }
}

// Another run holds the file's lock while this one is ready to write: this one waits, and the
// record that the other appends meanwhile comes before its own. Cut short by a file-size limit,
// its record is cut back to the end of the other's, which stays whole.
TEST_F(WholeRun, ARunWaitsForTheResultsFileAndNeverCutsAnotherRunsRecord) {
    const std::string mine = record(unattended_details, run_a_figures);
    const std::string other = record(unattended_details, run_b_figures);
    const std::string report = title(false) + run_a_calibration + table_heading + run_a_console;
    struct Case {
        const char* what;
        std::size_t before;  // bytes in the file before the run
        bool limited;
        int status;
        std::string err;
        std::string after;  // what follows the earlier bytes and the other run's record
    };
    const Case cases[] = {
        {"the record fits", 100, false, 0, "", mine},
        {"the limit falls inside the record", file_size_limit - 500 - other.size(), true, 2,
         cut_back(500, mine), ""},
    };
    const std::string path = folder + "/Whets.txt";
    for (const Case& c : cases) {
        const std::string earlier(c.before, 'x');
        write_results_file(earlier);
        const int held = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        RunOptions given = options({"N"}, clock_run_a);
        if (c.limited) given.limit = ResourceLimit{RLIMIT_FSIZE, file_size_limit};
        const StartedRun writer = start_program(fake_clock_build, given);
        EXPECT_TRUE(wait_for(writer, [&] { return waits_for_a_lock(writer.pid); }))
            << c.what << ": the run did not wait for the lock another run held";
        EXPECT_EQ(results_file(), earlier) << c.what;
        EXPECT_EQ(write(held, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        flock(held, LOCK_UN);
        close(held);
        const RunResult result = finish_program(writer);
        EXPECT_EQ(result.out, report + closing_text) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.exit_status, c.status) << c.what;
        EXPECT_EQ(results_file(), earlier + other + c.after) << c.what;
    }
}

TEST_F(WholeRun, RunsAppendingAtTheSameTimeLeaveWholeRecords) {
    std::vector<StartedRun> runs;
    for (int i = 0; i < 8; i++) {
        runs.push_back(start_program(
            fake_clock_build,
            {{"N"}, {std::string("FAKE_CLOCK_PROCESS_TICKS=") + clock_run_a}, "", folder}));
    }
    for (const StartedRun& r : runs) EXPECT_EQ(finish_program(r).exit_status, 0);
    std::string eight;
    for (int i = 0; i < 8; i++) eight += record(unattended_details, run_a_figures);
    EXPECT_EQ(results_file(), eight);
}

// The kernel's stand-in finds every check value 0 and does no work, so that the calibration
// can run all ten attempts.
const char* const zero_figures_console =
    "N1 floating point      0.00000000000000000         0.000              0.000\n"
    "N2 floating point      0.00000000000000000         0.000              0.000\n"
    "N3 if then else        0.00000000000000000                   0.000    0.000\n"
    "N4 fixed point         0.00000000000000000                   0.000    0.000\n"
    "N5 sin,cos etc.        0.00000000000000000                   0.000    0.000\n"
    "N6 floating point      0.00000000000000000         0.000              0.000\n"
    "N7 assignments         0.00000000000000000                   0.000    0.000\n"
    "N8 exp,sqrt etc.       0.00000000000000000                   0.000    0.000\n"
    "\n"
    "MWIPS                                              0.000              0.000\n"
    "\n";

const char* const zero_figures_record =
    "N1 floating point       0.00000000000000000         0.000               0.000\n"
    "N2 floating point       0.00000000000000000         0.000               0.000\n"
    "N3 if then else         0.00000000000000000                   0.000     0.000\n"
    "N4 fixed point          0.00000000000000000                   0.000     0.000\n"
    "N5 sin,cos etc.         0.00000000000000000                   0.000     0.000\n"
    "N6 floating point       0.00000000000000000         0.000               0.000\n"
    "N7 assignments          0.00000000000000000                   0.000     0.000\n"
    "N8 exp,sqrt etc.        0.00000000000000000                   0.000     0.000\n"
    "\n"
    "MWIPS                                               0.000               0.000\n"
    "\n"
    "Results  to  load  to  spreadsheet                  MWIPS   Mflops1   Mflops2   Mflops3"
    "   Cosmops   Expmops  Fixpmops    Ifmops    Eqmops\n"
    "Results  to  load  to  spreadsheet                  0.000     0.000     0.000     0.000"
    "     0.000     0.000     0.000     0.000     0.000\n"
    "\n";

TEST_F(WholeRun, AWrongAnswerIsReportedRecordedAndAFailure) {
    // A clock that never advances: ten attempts, the passes not recomputed, all rates 0.
    const RunResult result = run(zero_check_build, {"N"}, "0");
    EXPECT_EQ(result.out, title(false) +
                              "Calibrate\n"
                              "       0.00 Seconds          1   Passes (x 100)\n"
                              "       0.00 Seconds          5   Passes (x 100)\n"
                              "       0.00 Seconds         25   Passes (x 100)\n"
                              "       0.00 Seconds        125   Passes (x 100)\n"
                              "       0.00 Seconds        625   Passes (x 100)\n"
                              "       0.00 Seconds       3125   Passes (x 100)\n"
                              "       0.00 Seconds      15625   Passes (x 100)\n"
                              "       0.00 Seconds      78125   Passes (x 100)\n"
                              "       0.00 Seconds     390625   Passes (x 100)\n"
                              "       0.00 Seconds    1953125   Passes (x 100)\n"
                              "\n"
                              "Use 9765625  passes (x 100)\n" +
                              table_heading + zero_figures_console + "Wrong answer  " +
                              closing_text);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(results_file(), record(unattended_details, zero_figures_record));
}

TEST_F(WholeRun, TenShortAttemptsGiveAPassCountClampedToInt32) {
    // Every section of the stand-in takes 10 ms, so each attempt measures 0.08 s and the tenth
    // attempt's quotient (9765625 passes x 100 over 0.08 s) is far beyond the range.
    std::string clock;
    for (int reading = 0; reading < 11 * 16; reading++) {
        if (reading > 0) clock += ",";
        clock += std::to_string(((reading + 1) / 2) * 10);
    }
    const RunResult result = run(zero_check_build, {"N"}, clock);
    EXPECT_NE(result.out.find("       0.08 Seconds    1953125   Passes (x 100)\n"
                              "\n"
                              "Use 2147483647  passes (x 100)\n"),
              std::string::npos)
        << result.out;
}

// A Windows build's label names its toolchain as a Linux build's names its own: MinGW-w64's GCC
// and its major version, as that compiler marked the executable it made ("GCC: (GNU) 12-posix").
TEST_F(WholeRun, AWindowsBuildsCompilerLabelNamesItsToolchain) {
    const std::string exe = windows_program(short_build);
    if (exe.empty()) GTEST_SKIP() << "a host build: its labels are checked by the test below";
    std::smatch mark;
    const std::string bytes = read_bytes(exe);
    ASSERT_TRUE(std::regex_search(bytes, mark, std::regex("GCC: \\(GNU\\) ([0-9]+)")))
        << exe << " holds no compiler mark";
    const std::string label = "mingw" + mark[1].str();
    const RunResult result = run_program(short_build, {{"N"}, {}, "", folder});
    EXPECT_EQ(result.exit_status, 0);
    const std::string heading = "\n          Single Precision C/C++ Whetstone Benchmark\n";
    EXPECT_NE(result.out.find(heading + "                  " + label + "\n"), std::string::npos)
        << label << ":\n"
        << result.out;
}

// The real program on the real clock, in its one-second test build: the labels the build was
// configured with, and the reference Result column.
TEST_F(WholeRun, ShortBuildPrintsItsLabelsAndTheReferenceResults) {
    const RunResult result = run_program(short_build, {{"N"}, {}, "", folder});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(std::string("\n          Single Precision C/C++ Whetstone Benchmark"
                                          "\n                  ") +
                              configured_compiler_label + "\n                  " +
                              configured_options_label + "\n"),
              std::string::npos)
        << result.out;
#if defined(__clang__)
    EXPECT_EQ(std::string(configured_compiler_label), "clang" + std::to_string(__clang_major__));
#elif defined(__GNUC__)
    EXPECT_EQ(std::string(configured_compiler_label), "gcc" + std::to_string(__GNUC__));
#endif
    const char* const result_column[] = {
        "N1 floating point     -1.12475013732910156    ",
        "N2 floating point     -1.12274742126464844    ",
        "N3 if then else        1.00000000000000000    ",
        "N4 fixed point        12.00000000000000000    ",
        "N5 sin,cos etc.        0.49911010265350342    ",
        "N6 floating point      0.99999982118606567    ",
        "N7 assignments         3.00000000000000000    ",
        "N8 exp,sqrt etc.       0.75110864639282227    ",
    };
    for (const char* line : result_column) {
        EXPECT_NE(result.out.find(std::string("\n") + line), std::string::npos) << line;
    }
    EXPECT_EQ(results_file().rfind("-----------------", 0), 0u);
}

}  // namespace
