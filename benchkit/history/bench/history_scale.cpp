// How the store scales: builds a store of RUNS runs of FIGURES figures each (default 10,000 and
// 1,500), then times one run's insert, the listing and one figure's series. A benchmark, not a
// test: its times depend on the machine. Usage: history_scale STORE [RUNS [FIGURES]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "history/history.h"

using namespace benchkit;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Everything is computed from i and the number of figures, with no random source, so repeated
// benchmarks store the same data.
ResultsDocument generated_run(int i, int figures) {
    ResultsDocument d;
    char name[64], started[64];
    std::snprintf(name, sizeof name, "run-%06d-release", i);
    // Days stay within 1 to 25 and so exist in every month. Run 1234 starts at
    // 2026-02-06T20:34:34. The times rise with i until the month wraps back to January at run
    // 12,000.
    std::snprintf(started, sizeof started, "2026-%02d-%02dT%02d:%02d:%02d+00:00", 1 + i / 1000 % 12,
                  1 + i / 40 % 25, i / 60 % 24, i % 60, i % 60);
    d.run.folder = name;
    d.run.started = started;
    // Four hosts take turns, so the "lab-1" filter in main selects about a quarter of the runs.
    d.machine.hostname = "lab-" + std::to_string(i % 4);
    d.machine.cpu_model = "generated";
    d.build.dir = "/builds/release";
    d.validation.passed = true;
    d.figures.reserve(static_cast<std::size_t>(figures));
    for (int f = 0; f < figures; ++f) {
        RecordedFigure figure;
        // Figure 0 is the dhrybench.dmips whose series main asks for; the others give each run its
        // bulk.
        figure.program = f == 0 ? "dhrybench" : "sortbench";
        figure.figure = f == 0 ? "dmips" : "routine_" + std::to_string(f);
        figure.unit = f == 0 ? "DMIPS" : "us";
        // DMIPS steps by 3 % every 1000 runs, so that its series has changes to find.
        const double level = f == 0 && i / 1000 % 2 == 1 ? 1030 : 1000;
        // Adds a repeatable scatter of 0.0 to 9.6, well below the step of 30. Run 1001 has level
        // 1030 and scatter 7.9, so its DMIPS is 1037.9. The sum is int arithmetic: at the default
        // sizes it reaches about 236 million, which fits in 32 bits, but much larger RUNS or
        // FIGURES need a wider type.
        const double v = level + (i * 7919 + f * 104729) % 97 / 10.0;
        figure.value = v;
        // One sample per figure, so the count is 1 and minimum, maximum and mean are all that
        // value.
        figure.samples = {v};
        figure.n = 1;
        figure.min = figure.max = figure.mean = v;
        d.figures.push_back(std::move(figure));
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_scale STORE [RUNS [FIGURES]]\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int figures = argc > 3 ? std::atoi(argv[3]) : 1500;
    HistoryStore store;
    std::string error;
    if (!open_history(path, true, store, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    double slowest = 0, total = 0;
    for (int i = 0; i < runs; ++i) {
        const ResultsDocument d = generated_run(i, figures);
        long long id = 0;
        bool added = false;
        // The clock starts after the document is generated, so only the insert is timed.
        const auto start = Clock::now();
        if (!store_run(store, d, "/results/" + d.run.folder, id, added, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        const double s = seconds_since(start);
        total += s;
        if (s > slowest) slowest = s;
    }
    // With RUNS 0 the loop adds nothing, and the test on runs avoids dividing by zero.
    std::printf("%d runs of %d figures inserted: mean %.3f s, slowest %.3f s per run\n", runs,
                figures, runs ? total / runs : 0, slowest);
    // One more run into the full store: what a benchkit run pays at its end.
    {
        // The loop ended at runs - 1, so this number gives a folder name not yet in the store.
        const ResultsDocument d = generated_run(runs + 1, figures);
        long long id = 0;
        bool added = false;
        const auto start = Clock::now();
        store_run(store, d, "/results/" + d.run.folder, id, added, error);
        std::printf("insert into the full store: %.3f s\n", seconds_since(start));
        const auto moves = Clock::now();
        // Has to follow the insert, because it compares the run whose id store_run was given to
        // fill in. It has its own start time, so the two steps are reported apart.
        headline_moves(store, id, 10, 0.03, error);
        std::printf("end-of-run comparison: %.3f s\n", seconds_since(moves));
    }
    for (int limit : {50, 0}) {
        RunFilter filter;
        filter.limit = limit;
        std::vector<ListedRun> listed;
        const auto start = Clock::now();
        list_runs(store, filter, listed, error);
        // The row count is printed beside the time because the two limits can list very different
        // numbers of runs.
        std::printf("history (%zu runs listed): %.3f s\n", listed.size(), seconds_since(start));
    }
    RunFilter one_machine;
    one_machine.machine = "lab-1";
    // The same query over all runs and then over one machine's, to show what the filter does to
    // the time.
    for (const RunFilter& filter : {RunFilter{}, one_machine}) {
        std::vector<FigureSeries> series;
        const auto start = Clock::now();
        figure_series(store, "dhrybench.dmips", filter, series, error);
        std::size_t points = 0;
        for (const auto& s : series) points += s.points.size();
        std::size_t changes = 0;
        for (const auto& s : series) changes += s.changes.size();
        // The clock is read here, so the time also covers adding up the points and changes above.
        std::printf("history dhrybench.dmips (%zu series, %zu runs, %zu changes): %.3f s\n",
                    series.size(), points, changes, seconds_since(start));
    }
    return 0;
}
