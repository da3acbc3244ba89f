// benchkit compare --fleet: runs fetched from many machines, <fleet>/<host>/<run folder>/, set
// side by side by build, each column named after its host and headed by its machine. The runs
// are recorded real ones (data/compare/) with the machine made to differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/html_report.h"
#include "generated_fleet.h"
#include "scratch_folder.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path matrix_dir = fs::path(BENCHKIT_TEST_DATA) / "compare" / "matrix-short";

json recorded(const std::string& run_folder) {
    return json::parse(read_test_file((matrix_dir / run_folder / "results.json").string()));
}

// A recorded run as if fetched from `host`, on a machine with that processor.
LoadedRun fetched(const std::string& host, const std::string& run_folder, const std::string& cpu) {
    json results = recorded(run_folder);
    results["machine"]["cpu_model"] = cpu;
    results["machine"]["hostname"] = host + ".lab";
    return LoadedRun{fs::path("fleet") / host / run_folder / "results.json",
                     results.get<ResultsDocument>()};
}

const std::string release = "20261221-094742-release";
const std::string clang = "20261221-094842-clang";

std::vector<std::string> labels(const Comparison& c) {
    std::vector<std::string> out;
    for (const auto& r : c.runs) out.push_back(r.label);
    return out;
}

Comparison fleet_comparison(std::vector<LoadedRun> runs) {
    group_runs_by_build(runs);
    return compare_runs(runs, ColumnNames::by_host);
}

const ContextRow& context_row(const Comparison& c, const std::string& title) {
    for (const auto& row : c.context) {
        if (row.title == title) return row;
    }
    throw std::runtime_error("no context row " + title);
}

TEST(CompareFleet, OneBuildPerHostNamesEachColumnAfterItsHost) {
    const Comparison c = fleet_comparison(
        {fetched("lab-epyc", release, "AMD EPYC 7763"), fetched("lab-xeon", release, "Xeon 8380")});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"lab-epyc", "lab-xeon"}));
    EXPECT_EQ(context_row(c, "processor").cells[0].rfind("AMD EPYC 7763, ", 0), 0u);
    EXPECT_EQ(context_row(c, "processor").cells[1].rfind("Xeon 8380, ", 0), 0u);
    EXPECT_EQ(context_row(c, "build").cells, (std::vector<std::string>{"release", "release"}));
    // What differs between the runs is said by the hosts' names too.
    bool machines_differ = false;
    for (const auto& d : c.differences) {
        if (d.rfind("machine: ", 0) != 0) continue;
        machines_differ = true;
        EXPECT_NE(d.find("(lab-xeon)"), std::string::npos) << d;
    }
    EXPECT_TRUE(machines_differ);
    for (const char* title : {"memory", "operating system", "compiler"}) {
        for (const auto& cell : context_row(c, title).cells) EXPECT_FALSE(cell.empty()) << title;
    }
    const std::string md = comparison_markdown(c);
    EXPECT_NE(md.find("## Machines"), std::string::npos);
    EXPECT_LT(md.find("## Machines"), md.find("## Headline figures"));
    // The columns are named after the hosts; each run's spread columns follow.
    const std::string csv = comparison_csv(c);
    EXPECT_EQ(csv.rfind("program,figure,unit,lab-epyc,lab-xeon,lab-xeon/lab-epyc,lab-epyc n,", 0),
              0u)
        << csv.substr(0, csv.find('\n'));
}

TEST(CompareFleet, ColumnsAreGroupedByBuildHostsInTheOrderGiven) {
    const Comparison c = fleet_comparison(
        {fetched("lab-xeon", release, "Xeon"), fetched("lab-xeon", clang, "Xeon"),
         fetched("lab-epyc", release, "EPYC"), fetched("lab-epyc", clang, "EPYC")});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"lab-xeon:release", "lab-epyc:release",
                                                   "lab-xeon:clang", "lab-epyc:clang"}));
    EXPECT_EQ(context_row(c, "build").cells,
              (std::vector<std::string>{"release", "release", "clang", "clang"}));
    EXPECT_EQ(context_row(c, "processor").cells[1].rfind("EPYC, ", 0), 0u);
    // The figures follow their columns: release's DMIPS in the first two, clang's in the last.
    auto dmips_of = [](const std::string& run) {
        const Comparison one = compare_runs({fetched("x", run, "X")});
        return find_figure(one, "dhrybench", "dmips")->values[0];
    };
    const FigureRow* dmips = find_figure(c, "dhrybench", "dmips");
    ASSERT_NE(dmips, nullptr);
    ASSERT_NE(dmips_of(release), dmips_of(clang));
    EXPECT_EQ(dmips->values,
              (std::vector<std::optional<double>>{dmips_of(release), dmips_of(release),
                                                  dmips_of(clang), dmips_of(clang)}));
}

TEST(CompareFleet, AHostWithoutSomeBuildStillCarriesTheBuildInItsLabel) {
    const Comparison c =
        fleet_comparison({fetched("lab-xeon", release, "Xeon"), fetched("lab-xeon", clang, "Xeon"),
                          fetched("lab-epyc", release, "EPYC")});
    EXPECT_EQ(labels(c),
              (std::vector<std::string>{"lab-xeon:release", "lab-epyc:release", "lab-xeon:clang"}));
}

TEST(CompareFleet, OneHostsBuildTwiceIsToldApartByItsRunFolder) {
    LoadedRun again = fetched("lab-epyc", release, "EPYC");
    again.file = fs::path("fleet") / "lab-epyc" / "20261221-101500-release" / "results.json";
    again.results.run.folder = "20261221-101500-release";
    const Comparison c = fleet_comparison({fetched("lab-epyc", release, "EPYC"), again});
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_NE(c.runs[0].label, c.runs[1].label);
}

TEST(CompareFleet, WithoutItTheColumnsKeepTheirBuildNamesAndNoMachineRows) {
    const Comparison c = compare_runs({fetched("lab-epyc", release, "EPYC")});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"release"}));
    EXPECT_TRUE(c.context.empty());
    EXPECT_EQ(comparison_markdown(c).find("## Machines"), std::string::npos);
}

}  // namespace

// --- The fleet's answer: groups of like machines, and the hosts that stray from theirs. ---

namespace {

using generated_fleet::Host;

class GeneratedFleet : public ScratchFolder {
   protected:
    GeneratedFleet() : ScratchFolder("benchkit_fleet") {}
    Comparison compared(const std::vector<Host>& hosts) {
        std::vector<fs::path> inputs = generated_fleet::write_fleet(dir / "fleet", hosts);
        std::vector<LoadedRun> runs;
        std::string error;
        EXPECT_TRUE(load_runs(inputs, runs, error)) << error;
        return fleet_comparison(std::move(runs));
    }
};

std::vector<std::string> straggler_names(const Comparison& c) {
    std::vector<std::string> out;
    for (const auto& s : c.fleet->stragglers)
        out.push_back(c.runs[s.run].label + " " + s.program + "." + s.figure);
    return out;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

// The first line that starts with `start`; "" when there is none.
std::string line_of(const std::string& text, const std::string& start) {
    const auto at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

}  // namespace

TEST_F(GeneratedFleet, FiftyHostsInTwoGroupsNameExactlyTheThreeThatStray) {
    const Comparison c = compared(generated_fleet::fifty_hosts());
    ASSERT_TRUE(c.fleet);
    const FleetSummary& f = *c.fleet;
    // Grouped by memory as well as processor, whatever MiB the kernel keeps for itself.
    ASSERT_EQ(f.groups.size(), 2u);
    EXPECT_EQ(f.groups[0].identity, "AMD EPYC 7763 64-Core Processor, 256 GiB");
    EXPECT_EQ(f.groups[0].runs.size(), 30u);
    EXPECT_EQ(f.groups[1].identity, "AMD EPYC 7763 64-Core Processor, 64 GiB");
    EXPECT_EQ(f.groups[1].runs.size(), 20u);
    // Farthest first; a-15's 2.5 % lies within its group's threshold.
    EXPECT_EQ(straggler_names(c),
              (std::vector<std::string>{"a-07 dhrybench.dmips", "b-04 resizebench.ms_per_call",
                                        "a-22 whetbench.mwips"}));
    const FleetStraggler& worst = f.stragglers[0];
    EXPECT_EQ(worst.group, 0u);
    EXPECT_TRUE(worst.worse);
    EXPECT_NEAR(worst.percent, -12.0, 0.7);
    // A group this steady is measured in its floor, 1 % of the median.
    EXPECT_NEAR(worst.robust_sds, worst.percent, 0.01);
    EXPECT_TRUE(f.stragglers[1].worse);  // a longer time is slower
    EXPECT_GT(f.stragglers[1].percent, 8.0);

    const std::string md = comparison_markdown(c);
    // The answer comes first, and no line grows with the number of hosts.
    EXPECT_LT(md.find("## Fleet: 50 hosts in 2 groups"), md.find("## Runs"));
    EXPECT_EQ(md.find("## All figures"), std::string::npos);
    EXPECT_EQ(md.find("## Machines"), std::string::npos);
    std::size_t longest = 0;
    std::istringstream lines(md);
    for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
    EXPECT_LT(longest, 1000u);
    // Where the machines differ, each kind names a few of its hosts and counts the others.
    ASSERT_FALSE(c.differences.empty());
    EXPECT_NE(c.differences[0].find("(a-01, a-02, a-03, a-04, a-05, a-06, a-07 and 23 more)"),
              std::string::npos)
        << c.differences[0];
    const std::string strays = md.substr(md.find("### Hosts that stray"));
    // Split by columns to fit 100, its robust sds in a part of their own after the others.
    EXPECT_NE(strays.find("\n|   1 | a-07 |     1 | dhrybench DMIPS           | 13518.120 |    "
                          "15409.625 |  -12.3 % slower |\n"),
              std::string::npos)
        << strays;
    EXPECT_NE(strays.find("\n|   1 | a-07 |      -12.3 |\n"), std::string::npos) << strays;
    // Its table: a heading, its rule and the three, no more.
    const std::size_t table = strays.find("\n|") + 1;
    const std::string rows = strays.substr(table, strays.find("\n\n", table) + 1 - table);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2 + 3) << rows;
    // Warnings shared by many hosts are said once, with a few of their names.
    EXPECT_NE(md.find("\n- warning load_average_before: 50 hosts, a-01, a-02, a-03, a-04, a-05, "
                      "a-06, a-07 and 43 more\n"),
              std::string::npos);
    EXPECT_EQ(md.find("- a-01 warnings:"), std::string::npos);
    // Each host's row names its group, its run and when it started.
    EXPECT_NE(md.find("\n|  34 | b-04 |     2 | 20261221-094742-release | "
                      "2026-12-21T09:47:42+00:00 | passed     |\n"),
              std::string::npos);

    // The CSV keeps the full table: every host's figures and its distance from its group.
    const std::string csv = comparison_csv(c);
    const auto groups = cells_of(line_of(csv, "fleet,group,,"));
    ASSERT_GE(groups.size(), 3u + 50u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(groups[3 + i], i < 30 ? "1" : "2") << i;
    const auto sds = cells_of(line_of(csv, "fleet,dhrybench.dmips from group median,robust sd,"));
    ASSERT_GE(sds.size(), 3u + 50u);
    for (std::size_t i = 0; i < 50; ++i) {
        const double d = std::stod(sds[3 + i]);
        if (i == 6) {
            EXPECT_NEAR(d, worst.robust_sds, 1e-9);
        } else {
            EXPECT_LT(std::fabs(d), fleet_stray_sds) << c.runs[i].label;
        }
    }
}

namespace {

// Three hosts of one kind, all calling themselves localhost.
std::vector<Host> three_alike() {
    std::vector<Host> hosts;
    for (const char* name : {"lab-1", "lab-2", "lab-3"}) {
        hosts.push_back(Host{name, "AMD EPYC 7763 64-Core Processor", 256 * generated_fleet::gib,
                             4400, 15400, 37.9});
    }
    return hosts;
}

}  // namespace

TEST_F(GeneratedFleet, HostsReportingOneHostNameKeepAColumnAndAMachineEach) {
    const Comparison c = compared(three_alike());
    EXPECT_EQ(labels(c), (std::vector<std::string>{"lab-1", "lab-2", "lab-3"}));
    const std::string md = comparison_markdown(c);
    // Not one "Machine:" line for the three: each row says its machine, each column its host.
    EXPECT_EQ(md.find("Machine: "), std::string::npos);
    EXPECT_NE(md.find("|   # | run   | what "), std::string::npos);
    EXPECT_NE(md.find(" | machine "), std::string::npos);
    EXPECT_NE(md.find("\n|                  | lab-1 "), std::string::npos) << md;
    // A column per host and a machine per row still fit a terminal of 100.
    EXPECT_LE(longest_line(md), 100u) << md;
    EXPECT_EQ(markdown_table_fault(md), "");
    EXPECT_EQ(context_row(c, "processor").cells.size(), 3u);
    EXPECT_EQ(comparison_csv(c).rfind("program,figure,unit,lab-1,lab-2,lab-3,", 0), 0u);
    EXPECT_EQ(comparison_html(c).find(" Machine: "), std::string::npos);
    // One group of three, none of whom strays.
    ASSERT_EQ(c.fleet->groups.size(), 1u);
    EXPECT_EQ(c.fleet->groups[0].runs.size(), 3u);
    EXPECT_TRUE(c.fleet->stragglers.empty());
}

TEST_F(GeneratedFleet, ARerunOfOneHostSaysWhichResultsAreOlderAndWhichSettingsDiffer) {
    std::vector<Host> hosts = three_alike();
    for (auto& h : hosts) h.dhrybench_target_ms = 5000;
    // lab-2 started 50 minutes after lab-1 in the same fleet run: not older results.
    hosts[1].started = "2026-12-21T10:37:42+00:00";
    hosts[1].run_folder = "20261221-103742-release";
    // lab-3's results were kept from a run two days before, aimed at 40 s of dhrybench.
    hosts[2].started = "2026-12-19T10:37:42+00:00";
    hosts[2].run_folder = "20261219-103742-release";
    hosts[2].dhrybench_target_ms = 40000;
    const Comparison c = compared(hosts);

    EXPECT_EQ(
        c.differences,
        (std::vector<std::string>{"dhrybench_target_ms: 5000 (lab-1, lab-2); 40000 (lab-3)"}));
    const std::string older =
        "older results: lab-3 (run 20261219-103742-release, started 2026-12-19T10:37:42+00:00, "
        "2.0 days earlier) started more than an hour before the newest run, lab-2 (run "
        "20261221-103742-release, started 2026-12-21T10:37:42+00:00); each run's start is in the "
        "Runs table";
    EXPECT_EQ(c.notes, (std::vector<std::string>{older}));

    const std::string md = comparison_markdown(c);
    EXPECT_NE(md.find("**The runs differ in dhrybench_target_ms**"), std::string::npos) << md;
    EXPECT_NE(unwrapped(md).find("- " + older + "\n"), std::string::npos);
    EXPECT_NE(md.find("|   3 | lab-3 | 20261219-103742-release | 2026-12-19T10:37:42+00:00 |"),
              std::string::npos)
        << md;
    const std::string csv = comparison_csv(c);
    EXPECT_EQ(line_of(csv, "run,started,,")
                  .rfind("run,started,,2026-12-21T09:47:42+00:00,2026-12-21T10:37:42+00:00,"
                         "2026-12-19T10:37:42+00:00,",
                         0),
              0u);
    EXPECT_EQ(line_of(csv, "run,folder,,")
                  .rfind("run,folder,,20261221-094742-release,20261221-103742-release,"
                         "20261219-103742-release,",
                         0),
              0u);
    const std::string page = comparison_html(c);
    for (const std::string& shown :
         {"<li>" + html_escape(older) + "</li>",
          std::string("<li>dhrybench_target_ms: 5000 (lab-1, lab-2); "
                      "40000 (lab-3)</li>"),
          std::string("<div class=\"detail started\">started 2026-12-19T10:37:42+00:00</div>")}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// What the fleet knows of its run decides what is said: a host whose clock is an hour ahead
// makes the others look an hour older by their start times, yet they were fetched in the same
// run; a host asked that did not answer is named with why; only results the fleet kept from an
// earlier run are older.
TEST_F(GeneratedFleet, TheFleetRunNotTheHostsClocksSaysWhichResultsAreOlderAndWhoDidNotAnswer) {
    std::vector<Host> hosts = three_alike();
    hosts[2].started = "2026-12-21T10:57:42+00:00";  // lab-3's clock: 70 minutes ahead
    const fs::path facts_file = dir / "fleet-run.json";
    write_text(facts_file, R"({"not_answered": [{"host": "lab-4", "reason":
        "unreachable (10.77.0.14 port 22): no route"}], "kept": [], "clocks": [{"host": "lab-3",
        "offset_seconds": 4200}]})");
    FleetRunFacts facts;
    std::string error;
    ASSERT_TRUE(read_fleet_run_facts(facts_file, facts, error)) << error;

    Comparison c = compared(hosts);
    ASSERT_EQ(c.notes.size(), 1u);  // by the clocks alone, lab-1 and lab-2 would be older
    EXPECT_EQ(c.notes[0].rfind("older results: lab-1 (", 0), 0u) << c.notes[0];
    note_fleet_run(c, facts);
    const std::string not_answered =
        "not compared: 1 of the hosts asked did not answer: lab-4 (unreachable (10.77.0.14 port "
        "22): no route)";
    const std::string clocks =
        "host clocks more than a minute off from the controller's: lab-3 4200 s ahead; their "
        "runs' start times are their own";
    EXPECT_EQ(c.notes, (std::vector<std::string>{not_answered, clocks}));
    EXPECT_NE(unwrapped(comparison_markdown(c)).find("- " + not_answered + "\n"),
              std::string::npos);
    EXPECT_NE(comparison_html(c).find("<li>" + html_escape(not_answered) + "</li>"),
              std::string::npos);

    // lab-2's results were kept from an earlier fleet run: older, though started with the others.
    hosts[2].started = hosts[0].started;
    Comparison rerun = compared(hosts);
    EXPECT_TRUE(rerun.notes.empty());
    note_fleet_run(rerun, FleetRunFacts{{}, {{"lab-2", "20261221-094742-release"}}, {}});
    EXPECT_EQ(rerun.notes,
              (std::vector<std::string>{
                  "older results: lab-2 (run 20261221-094742-release, started "
                  "2026-12-21T09:47:42+00:00) kept from an earlier fleet run, of hosts this one "
                  "did not ask; each run's start is in the Runs table"}));

    for (const char* bad : {"", "{\"kept\": []}", "{\"not_answered\": [{\"host\": 1}], "
                                                  "\"kept\": [], \"clocks\": []}"}) {
        write_text(facts_file, bad);
        FleetRunFacts unread;
        EXPECT_FALSE(read_fleet_run_facts(facts_file, unread, error)) << bad;
        EXPECT_EQ(error.rfind(facts_file.string() + ": not a fleet run's facts: ", 0), 0u) << error;
    }
    EXPECT_FALSE(read_fleet_run_facts(dir / "none.json", facts, error));
    EXPECT_EQ(error, "cannot read " + (dir / "none.json").string());
}

// Whether the hosts ran one build copied to them or each its own is said in every file, and a
// fleet that mixes the two says which hosts did which.
TEST_F(GeneratedFleet, EveryFileSaysWhetherTheHostsRanOneCopiedBuildOrEachItsOwn) {
    const std::string shipped =
        "built on lab-1 (x86_64, Debian 12), copied by ./kit fleet "
        "--ship-build";
    std::vector<Host> hosts = three_alike();
    const Comparison own = compared(hosts);
    EXPECT_EQ(own.fleet->builds, "each host ran programs it built itself");
    EXPECT_TRUE(own.differences.empty());

    for (auto& h : hosts) h.origin = shipped;
    const Comparison copied = compared(hosts);
    const std::string said = "one build per kind of host, copied to the others: " + shipped;
    EXPECT_EQ(copied.fleet->builds, said);
    EXPECT_TRUE(copied.differences.empty());
    EXPECT_NE(unwrapped(comparison_markdown(copied)).find("\nPrograms: " + said + ".\n"),
              std::string::npos);
    EXPECT_NE(comparison_html(copied).find("<p class=\"sub\">Programs: " + html_escape(said)),
              std::string::npos);
    const std::string quoted = "\"" + shipped + "\"";
    EXPECT_EQ(line_of(comparison_csv(copied), "fleet,programs,")
                  .rfind("fleet,programs,," + quoted + "," + quoted + "," + quoted, 0),
              0u);

    // lab-3's results were kept from a run in which it built its own.
    hosts[2].origin = "";
    const Comparison mixed = compared(hosts);
    EXPECT_EQ(mixed.fleet->builds, said + "; built on their own: lab-3");
    EXPECT_EQ(mixed.differences, (std::vector<std::string>{"programs: " + shipped +
                                                           " (lab-1, lab-2); built where they "
                                                           "ran (lab-3)"}));
    EXPECT_NE(
        line_of(comparison_csv(mixed), "fleet,programs,").find(quoted + ",built where they ran"),
        std::string::npos);
}

TEST_F(GeneratedFleet, GroupsAreOfOneBuildTooSmallOnesAreNotJudgedAndLongListsStopShort) {
    auto kind = [](const std::string& name, const std::string& cpu, double dmips) {
        return Host{name, cpu, 256 * generated_fleet::gib, 4400, dmips, 37.9};
    };
    std::vector<Host> builds;
    for (const char* name : {"h-1", "h-2", "h-3"}) {
        builds.push_back(kind(name, "EPYC", 15400));
        Host clang = kind(name, "EPYC", 14000);
        clang.build = "/tmp/kit-int-builds/clang";
        clang.run_folder = "20261221-094842-clang";
        builds.push_back(clang);
    }
    std::vector<Host> settings;
    for (int i = 1; i <= 10; ++i) {
        settings.push_back(kind("s-" + std::to_string(i), "EPYC", 15400));
        settings.back().dhrybench_target_ms = 1000.0 * i;
    }
    const struct {
        const char* what;
        std::vector<Host> hosts;
        std::vector<std::string> groups, strays;
        std::string said;  // in the Markdown
    } cases[] = {
        {"two hosts of a kind are too few to judge, however far apart",
         {kind("x-1", "Xeon", 15400), kind("x-2", "Xeon", 9000), kind("y-1", "EPYC", 15400),
          kind("y-2", "EPYC", 15400), kind("y-3", "EPYC", 9000)},
         {"Xeon, 256 GiB", "EPYC, 256 GiB"},
         {"y-3 dhrybench.dmips"},
         "| not judged (fewer than 3 hosts) |"},
        {"each build's hosts are a group of their own",
         builds,
         {"EPYC, 256 GiB (release)", "EPYC, 256 GiB (clang)"},
         {},
         "| h-1:clang, h-2:clang, h-3:clang "},
        {"a setting of ten values names eight",
         settings,
         {"EPYC, 256 GiB"},
         {},
         "- dhrybench_target_ms: 1000 (s-1); 2000 (s-2); 3000 (s-3); 4000 (s-4); 5000 (s-5); 6000 "
         "(s-6); 7000 (s-7); 8000 (s-8); and 2 other values\n"},
    };
    for (const auto& k : cases) {
        fs::remove_all(dir / "fleet");
        const Comparison c = compared(k.hosts);
        std::vector<std::string> groups;
        for (const auto& g : c.fleet->groups) groups.push_back(g.identity);
        EXPECT_EQ(groups, k.groups) << k.what;
        EXPECT_EQ(straggler_names(c), k.strays) << k.what;
        const std::string md = comparison_markdown(c);
        EXPECT_NE(unwrapped(md).find(k.said), std::string::npos) << k.what << "\n" << md;
    }
}

// The group's robust sd is 1.4826 median absolute deviations: DMIPS of 9600 to 10400 about a
// median of 10000 with a MAD of 200 give 296.52, and a threshold of 3.5 of them, 1037.82. A host
// 1030 above the median lies inside it, one 1040 above does not (worked by hand; a scale of
// 1.4286, or none, would make the first stray too).
TEST_F(GeneratedFleet, TheRobustSdIsTheScaledMadAndAHostJustInsideItsThresholdDoesNotStray) {
    for (const double last : {11030.0, 11040.0}) {
        SCOPED_TRACE(last);
        fs::remove_all(dir / "fleet");
        std::vector<Host> hosts;
        int k = 0;
        for (const double dmips : {9600.0, 9800.0, 9800.0, 10000.0, 10000.0, 10200.0, 10200.0,
                                   10400.0, last}) {
            hosts.push_back(Host{"h-" + std::to_string(++k), "AMD EPYC 7763 64-Core Processor",
                                 256 * generated_fleet::gib, 4400, dmips, 37.9});
        }
        const Comparison c = compared(hosts);
        ASSERT_TRUE(c.fleet);
        ASSERT_EQ(c.fleet->groups.size(), 1u);
        const FleetFigure* dmips = nullptr;
        for (const auto& f : c.fleet->groups[0].figures) {
            if (f.figure == "dmips") dmips = &f;
        }
        ASSERT_NE(dmips, nullptr);
        EXPECT_NEAR(*dmips->median, 10000, 1e-9);
        EXPECT_NEAR(*dmips->robust_sd, 296.52, 1e-9);
        EXPECT_NEAR(*dmips->threshold, 1037.82, 1e-9);
        const bool strays = !c.fleet->stragglers.empty();
        EXPECT_EQ(strays, last == 11040.0);
    }
}
