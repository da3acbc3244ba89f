// benchkit import: a folder of saved outputs (the programs' real outputs: a Windows build's as
// cmd.exe saved them under Wine, in data/windows/, and this build's programs run here) read and
// validated as a run's, recorded as a run folder that compare and history take like any run.
#include <set>

#include "e2e_fixture.h"
#include "run/import_run.h"

namespace {

// Drives benchkit's import subcommand from outside and judges it by its exit status, its messages
// and the run folder it leaves. The fixture gives a test an empty folder, saved, which the test
// fills with copied, written or freshly produced outputs; import() then hands that folder to
// benchkit with results beside it as the output folder. What was recorded is read back from the
// run folder's files and through the history and compare subcommands. In these tests status 0
// means recorded and passed, 1 recorded with a failed check, and 2 refused with no new run folder.
// The last test calls read_exit_status directly, without the fixture.
const fs::path windows_data = fs::path(BENCHKIT_TEST_DATA) / "windows";

class Import : public BenchkitRun {
   protected:
    void SetUp() override {
        BenchkitRun::SetUp();
        // A value left in the caller's environment would reach the benchkit process; the tests
        // look for the history at results/history.sqlite.
        unsetenv("BENCHKIT_HISTORY");
        saved = dir / "saved";
        fs::create_directories(saved);
    }
    // Binary mode keeps CR LF and NUL bytes as given. The temporary stream closes at the end of
    // the statement, so the file is complete before an import reads it.
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(saved / name, std::ios::binary) << bytes;
    }
    // The two names skipped are not outputs. copy_file throws if the target exists, so this needs
    // a saved folder that does not hold these names yet.
    void put_windows_outputs() {
        for (const auto& e : fs::directory_iterator(windows_data)) {
            const std::string name = e.path().filename().string();
            if (name != "capture.sh" && name != ".gitattributes")
                fs::copy_file(e.path(), saved / name);
        }
    }
    // The result is returned unjudged, because several tests expect a refusal. Extra options
    // follow the fixed ones, and without them the import knows no machine or build by option.
    ProcessResult import(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"import", saved.string(), "--out",
                                         (dir / "results").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return benchkit(args);
    }
    // A missing results folder gives an empty set, which is what a refused import may leave;
    // iterating over it would throw. The set keeps the paths sorted, and the comparison test
    // relies on that order.
    std::set<fs::path> run_folders() {
        std::set<fs::path> found;
        if (!fs::exists(dir / "results")) return found;
        for (const auto& e : fs::directory_iterator(dir / "results")) {
            // is_directory follows links, so without the second condition a link to a run folder
            // would be counted as another run.
            if (e.is_directory() && !e.is_symlink()) found.insert(e.path());
        }
        return found;
    }
    fs::path saved;
};

// A missing or non-numeric figure gives -1, which differs from the positive values expected here,
// so the expectation fails with a readable number instead of dereferencing null.
double value_of(const json& results, const std::string& program, const std::string& name) {
    const json* f = figure(results, program, name);
    return f != nullptr && (*f)["value"].is_number() ? (*f)["value"].get<double>() : -1;
}

TEST_F(Import, AWindowsBuildsSavedOutputsBecomeARunThatHistoryLists) {
    put_windows_outputs();
    const ProcessResult r =
        import({"--build-label", "windows-x64", "--machine", "winbox", "--cpu-model",
                "Test CPU 9000", "--processors", "4", "--os", "Windows 11"});
    ASSERT_EQ(r.exit_status, 0) << r.err << r.out;
    EXPECT_NE(r.err.find(" recorded in "), std::string::npos) << r.err;
    const fs::path folder = run_folder();
    EXPECT_NE(folder.filename().string().find("-windows-x64"), std::string::npos) << folder;
    const json res = results();
    EXPECT_TRUE(res["validation"]["passed"].get<bool>()) << failures_text(res);
    EXPECT_EQ(res["run"]["imported"]["from"], saved.string());
    EXPECT_EQ(res["run"]["imported"]["files"].size(), 4u);
    EXPECT_EQ(res["run"]["imported"]["whets_file"], "Whets.txt");
    // What the options said of the machine, the build's label from whetbench's own report.
    EXPECT_EQ(res["machine"]["hostname"], "winbox");
    EXPECT_EQ(res["machine"]["cpu_model"], "Test CPU 9000");
    EXPECT_EQ(res["machine"]["logical_processors"], 4);
    EXPECT_EQ(res["machine"]["os"], "Windows 11");
    // Null here, unlike wall_seconds below, which must be absent: res is const, so looking up a
    // key with [] does not add it, and the key itself has to be in the file.
    EXPECT_EQ(res["machine"]["load_average_before"], nullptr);
    EXPECT_EQ(res["build"]["dir"], "windows-x64");
    EXPECT_EQ(res["build"]["compiler"], "unknown");
    EXPECT_EQ(res["build"]["compiler_label"], "mingw12");
    EXPECT_FALSE(res["run"].contains("wall_seconds"));
    // Never fit to publish: the load it ran under is not known.
    EXPECT_FALSE(res["reportable"]["reportable"].get<bool>());
    // The quotes are part of the search, so a reason must hold the whole JSON string "imported"
    // and not just mention the word in a longer text.
    EXPECT_NE(res["reportable"]["reasons"].dump().find("\"imported\""), std::string::npos)
        << res["reportable"].dump(1);
    // The figures the saved outputs print, and the exit statuses cmd.exe saved ("0 " CR LF).
    EXPECT_DOUBLE_EQ(value_of(res, "whetbench", "mwips"), 4577.045);
    EXPECT_DOUBLE_EQ(value_of(res, "dhrybench", "dhrystones_per_second"), 61349692.0);
    EXPECT_DOUBLE_EQ(value_of(res, "dhrybench", "runs"), 200000000);
    EXPECT_DOUBLE_EQ(value_of(res, "resizebench", "ms_per_call"), 26.8);
    EXPECT_DOUBLE_EQ(value_of(res, "sortbench", "c_qsort.1000000"), 43598.75);
    for (const char* p : {"whetbench", "dhrybench", "sortbench", "resizebench"}) {
        EXPECT_EQ(res["programs"][p]["runs"][0]["exit_status"], 0) << p;
        EXPECT_FALSE(res["programs"][p]["runs"][0].contains("wall_seconds")) << p;
    }
    // The exact bytes, CR LF and code page 932 as they came, with a run's names and copies.
    for (const char* p : {"whetbench", "dhrybench", "sortbench", "resizebench"}) {
        EXPECT_EQ(read_test_file(folder / (std::string(p) + ".stdout")),
                  read_test_file(windows_data / (std::string(p) + ".txt")))
            << p;
    }
    EXPECT_EQ(read_test_file(folder / "sortbench.stderr"),
              read_test_file(windows_data / "sortbench.stderr"));
    EXPECT_EQ(read_test_file(folder / "Whets.txt"), read_test_file(windows_data / "Whets.txt"));
    EXPECT_TRUE(fs::exists(folder / "sortbench.stdout.utf8"));
    const std::string summary = read_test_file(folder / "summary.md");
    EXPECT_NE(unwrapped(summary).find("- imported from " + saved.string()), std::string::npos)
        << summary;

    const ProcessResult list =
        benchkit({"history", "--history", (dir / "results" / "history.sqlite").string()});
    EXPECT_EQ(list.exit_status, 0) << list.err;
    // The blanks that pad the cell are part of the match, so a change to the table's column widths
    // shows up here.
    EXPECT_NE(list.out.find("| winbox  | windows-x64 |"), std::string::npos) << list.out;
    // The same outputs again, whatever their names' case and other facts: one measurement is
    // recorded once.
    fs::rename(saved / "dhrybench.txt", saved / "DHRYBENCH.TXT");
    // A different machine name, no build label and a renamed file: the refusal must therefore rest
    // on something other than these. The message names the first import's folder, and the folder
    // count stays at one.
    const ProcessResult again = import({"--machine", "winbox2"});
    EXPECT_EQ(again.exit_status, 2);
    EXPECT_EQ(again.err, "benchkit import: these outputs are imported already, as " +
                             folder.string() +
                             " (each is recorded once; remove that folder to import them again)\n");
    EXPECT_EQ(run_folders().size(), 1u);
    // list was taken before the second import, so this checks the row written by the first.
    EXPECT_NE(list.out.find("whetbench MWIPS 4577.045"), std::string::npos) << list.out;
}

// This build's own programs, their outputs saved to files as a user would, then imported and
// compared with a run of the same programs.
TEST_F(Import, OutputsOfThisBuildImportedCompareWithItsRun) {
    // The short build is linked under the plain program name, so the loop below finds it at
    // build/whetbench/whetbench.
    link_program("whetbench", "whetbench_short");
    link_program("resizebench", "resizebench");
    const std::pair<const char*, std::vector<std::string>> programs[] = {{"whetbench", {"N"}},
                                                                         {"resizebench", {"-c3"}}};
    for (const auto& [program, args] : programs) {
        ProcessCommand command;
        command.executable = build / program / program;
        command.arguments = args;
        // Working inside saved means that a file a program writes to its current folder lands
        // beside its output, as it would for a user who works there.
        command.working_directory = saved;
        command.stdout_file = saved / (std::string(program) + ".txt");
        const ProcessResult ran = run_process(command);
        ASSERT_EQ(ran.exit_status, 0) << program << ran.err;
        // Written after the assertion above, so the saved 0 is the status the program really ended
        // with.
        std::ofstream(saved / (std::string(program) + ".status")) << "0\n";
    }
    const ProcessResult imported = import({"--build", build.string()});
    ASSERT_EQ(imported.exit_status, 0) << imported.err << imported.out;
    // Recorded into the same results folder as the import, which is why two run folders are
    // expected next.
    const ProcessResult ran = run({"--only", "whetbench,resizebench"});
    ASSERT_EQ(ran.exit_status, 0) << ran.err;
    const std::set<fs::path> folders = run_folders();
    ASSERT_EQ(folders.size(), 2u);
    std::vector<std::string> args = {"compare"};
    // Passed in path order. The import was recorded first and its folder must also sort first,
    // since the check of *folders.begin() below takes that one for the import.
    for (const auto& f : folders) args.push_back(f.string());
    args.insert(args.end(), {"--out", (dir / "compared").string()});
    const ProcessResult compared = benchkit(args);
    EXPECT_EQ(compared.exit_status, 0) << compared.err << compared.out;
    const std::string md = unwrapped(compared.out);
    EXPECT_NE(md.find("## Runs"), std::string::npos) << md;
    EXPECT_NE(md.find("resizebench time per call"), std::string::npos) << md;
    // The build is the same and its Result column the reference's: no stray run is flagged.
    EXPECT_EQ(md.find("FLAGGED: "), std::string::npos) << md;
    EXPECT_NE(md.find("| unknown:build | within tolerance |"), std::string::npos) << md;
    // The import names the build it was given, and no count it could not have aimed at.
    const json res = json::parse(read_test_file(*folders.begin() / "results.json"));
    EXPECT_TRUE(res["run"].contains("imported")) << res["run"].dump(1);
    EXPECT_EQ(res["build"]["dir"], build.string());
    EXPECT_EQ(res["programs"]["resizebench"]["executable"],
              (build / "resizebench" / "resizebench").string());
    EXPECT_FALSE(res["run"]["settings"].contains("resizebench_target_ms"));
    // A setting that one run lacks is shown by compare as (none) rather than left out of the list.
    EXPECT_NE(md.find("resizebench_target_ms: (none)"), std::string::npos) << md;
}

TEST_F(Import, CrLfAndLfAndWindowsCaseReadAlikeAndRepetitionsKeepTheirNumbers) {
    const std::string lf = real_output("dhrybench.stdout");
    std::string crlf;
    // Each LF becomes two bytes, so "a\nb" turns into "a\r\nb". The input is the LF form; a CR
    // already in it would be doubled.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The two files differ in line endings, in letter case and in extension, yet both must be
    // taken as dhrybench's standard output, numbered 1 and 2 by the digit in the name.
    put("Dhrybench.1.TXT", crlf);
    put("dhrybench.2.stdout", lf);
    const ProcessResult r = import();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const fs::path folder = run_folder();
    EXPECT_EQ(read_test_file(folder / "dhrybench.1.stdout"), crlf);
    EXPECT_EQ(read_test_file(folder / "dhrybench.2.stdout"), lf);
    const json res = results();
    const json& runs = res["programs"]["dhrybench"]["runs"];
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["parsed"], runs[1]["parsed"]);
    EXPECT_EQ(runs[0]["repetition"], 1);
    EXPECT_EQ(runs[1]["repetition"], 2);
    // No status was saved: not known, and not held against the run.
    EXPECT_EQ(runs[0]["exit_status"], nullptr);
    // Both repetitions feed the one figure, so n is 2. The repeat setting below is likewise 2,
    // though no option gave it: it follows from the files.
    EXPECT_EQ((*figure(res, "dhrybench", "dmips"))["n"], 2);
    EXPECT_EQ(res["run"]["settings"]["repeat"], 2);
    EXPECT_EQ(res["build"]["dir"], "unknown");
    EXPECT_EQ(res["machine"]["hostname"], "unknown");
}

TEST_F(Import, OutputsThatFailTheirChecksAreAFailedRunStillRecorded) {
    const std::string whet = real_output("whetbench.stdout");
    // The replacement has the same width, so the layout still parses and the wrong value alone is
    // what the should_be check can catch.
    put("dhrybench.txt", tampered(real_output("dhrybench.stdout"), "Int_Glob:            5",
                                  "Int_Glob:            6"));
    // Cut short after its fifth section, as when its output was lost.
    put("whetbench.txt", whet.substr(0, whet.find("N6 floating point")));
    put("resizebench.txt", real_output("resizebench.stdout"));
    // The output itself is whole, so this program's failure comes from the saved status, written
    // with the blank and CR LF that cmd.exe leaves.
    put("resizebench.status", "4 \r\n");
    const ProcessResult r = import();
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("(a check failed)"), std::string::npos) << r.err;
    const json res = results();
    EXPECT_FALSE(res["validation"]["passed"].get<bool>());
    // Program and check are joined into one key, such as "whetbench format", so the order of the
    // failures does not matter and further ones do not upset the test.
    std::set<std::string> failed;
    for (const auto& f : res["validation"]["failures"])
        failed.insert(f["program"].get<std::string>() + " " + f["check"].get<std::string>());
    EXPECT_TRUE(failed.count("dhrybench should_be")) << failures_text(res);
    EXPECT_TRUE(failed.count("whetbench format")) << failures_text(res);
    EXPECT_TRUE(failed.count("resizebench exit_status")) << failures_text(res);
    EXPECT_NE(failures_text(res).find("resizebench ended with status 4"), std::string::npos);
    EXPECT_TRUE(fs::exists(run_folder() / "summary.md"));
    const ProcessResult list =
        benchkit({"history", "--history", (dir / "results" / "history.sqlite").string()});
    EXPECT_NE(list.out.find("| FAILED "), std::string::npos) << list.out;
}

TEST_F(Import, FoldersThatCannotBeReadAsOutputsAreRefusedWithTheReason) {
    // Most files hold just "x", which is no valid output: status 2 instead of 1 shows that the
    // folder's names are judged before the contents are checked. Of two clashing files the message
    // gives dhrybench.stdout first although it is created second. The UTF-16 text is built with
    // its length, 6, because a plain literal would end at the first NUL, after three bytes.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* reason;
    } cases[] = {
        {"no outputs", {{"notes.doc", "x"}, {"readme.txt", "x"}}, "no output of a program in "},
        {"two files for one output",
         {{"dhrybench.txt", "x"}, {"dhrybench.stdout", "x"}},
         "two files for dhrybench's standard output: dhrybench.stdout and dhrybench.txt"},
        {"a repetition missing",
         {{"dhrybench.1.txt", "x"}, {"dhrybench.3.txt", "x"}},
         "dhrybench has repetition 3 but no 2"},
        {"numbered and not",
         {{"dhrybench.txt", "x"}, {"dhrybench.1.txt", "x"}},
         "dhrybench has both unnumbered files and numbered repetitions"},
        {"a status without its output",
         {{"dhrybench.txt", "x"}, {"sortbench.status", "0\r\n"}},
         "sortbench.status has no standard output beside it"},
        {"an output PowerShell wrote again as UTF-16",
         {{"dhrybench.txt", std::string("\xFF\xFE\r\0\n\0", 6)}},
         "dhrybench.txt is UTF-16 text, not the program's own bytes"},
        {"a status that is no number",
         {{"dhrybench.txt", "x"}, {"dhrybench.status", "ECHO is off.\r\n"}},
         "dhrybench.status holds no exit status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder; files left from the case before would change
        // which reason is given.
        fs::remove_all(saved);
        fs::create_directories(saved);
        for (const auto& [name, bytes] : c.files) put(name, bytes);
        const ProcessResult r = import();
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // No case may record anything, and results is not cleared between cases, so a folder left
        // by one would fail the later ones too.
        EXPECT_TRUE(run_folders().empty());
    }
    fs::remove_all(saved);
    const ProcessResult missing = import();
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.err, "benchkit import: no folder " + saved.string() + "\n");
    // Needs the folder removed above, as a stream cannot open a directory for writing. From here
    // on saved is a plain file.
    std::ofstream(saved) << "a file";
    EXPECT_EQ(import().err, "benchkit import: " + saved.string() + " is not a folder\n");
    EXPECT_TRUE(run_folders().empty());
}

// The marked texts are split into two literals because a hex escape takes in following hex digits:
// \xFE directly before 3 would be read as one escape. The UTF-16 one is 8 bytes, a 2-byte mark and
// three 2-byte characters, and its length is given because of the NULs.
TEST(ImportedExitStatus, IsReadAsCmdAndPowerShellWriteIt) {
    // cmd.exe's echo %ERRORLEVEL% > FILE, PowerShell's $LASTEXITCODE > FILE (UTF-16 in
    // Windows PowerShell, UTF-8 with a mark where asked), and what is no status.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"0 \r\n", 0},
        {"4\n", 4},
        {"-1073741819\r\n", -1073741819},
        {std::string("\xFF\xFE"
                     "3\0\r\0\n\0",
                     8),
         3},
        {"\xEF\xBB\xBF"
         "2\r\n",
         2},
        {"", {}},
        {"ECHO is off.\r\n", {}},
        {"1 2", {}},
        {"99999999999", {}},
        {"-", {}},
    };
    // An empty optional means no status. 99999999999 does not fit an int and must give none rather
    // than a wrapped number, and "1 2" must give none rather than its leading 1.
    for (const auto& [text, status] : cases) EXPECT_EQ(read_exit_status(text), status) << text;
}

}  // namespace
