/*
 * Builds one row per program and figure across all runs, estimates each run's ratio to the first
 * run and puts ratios and verdicts into words. gather_figure_rows works in passes: it fills the
 * rows from all runs, marks the runs paired with the first, estimates the ratios and last adjusts
 * the p values, each pass needing the one before. gather_sort_rows and the wording functions read
 * the finished rows. Each per-run vector of a row is indexed by run, with run 0 as the baseline,
 * and a missing value is an empty optional rather than a number.
 */
#include "compare/figure_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {

namespace {

// Infinity and NaN become a missing value, so later code tests only for presence.
std::optional<double> finite(std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// Every per-run vector gets its full length here, because add_run_figure and the ratio loop write
// by index without growing them. The unit is that of the first run with the figure, and -1 in
// decimals means that none were recorded.
FigureRow empty_row(const RecordedFigure& f, std::size_t runs) {
    FigureRow row{f.program, f.figure, f.unit};
    row.values.resize(runs);
    row.cv.resize(runs);
    row.decimals.assign(runs, -1);
    row.samples.resize(runs);
    row.stats.resize(runs);
    row.ratios.resize(runs);
    row.by_repetition.resize(runs);
    row.one_copy.assign(runs, false);
    row.no_ratio.resize(runs);
    return row;
}

void add_run_figure(FigureRow& row, std::size_t i, const RecordedFigure& f) {
    row.values[i] = finite(f.value);
    row.cv[i] = finite(f.cv);
    if (f.decimals) row.decimals[i] = *f.decimals;
    row.samples[i] = known_samples(f);
    // Kept as recorded, gaps included, because paired_estimate matches two runs by position.
    row.by_repetition[i] = f.samples;
    // A file without samples still has its value: one sample.
    if (row.samples[i].empty() && row.values[i]) row.samples[i] = {*row.values[i]};
    // Follows the fallback above, so a lone value is summarised as one sample and not as none.
    row.stats[i] = summarise(row.samples[i]);
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The length test comes first, as the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The figures a run of copies measured with one copy (copies1.<figure>), under their own names;
// the aggregate, efficiency and spread of one copy say nothing the figure does not.
std::vector<RecordedFigure> one_copy_figures(const ResultsDocument& r) {
    std::vector<RecordedFigure> figures;
    if (!r.copies) return figures;
    const std::string prefix = "copies1.";
    for (const auto& f : r.figures) {
        // rfind from position 0 can match only at the start, so this is a plain prefix test.
        if (f.figure.rfind(prefix, 0) != 0) continue;
        if (ends_with(f.figure, ".aggregate") || ends_with(f.figure, ".efficiency") ||
            ends_with(f.figure, ".spread"))
            continue;
        RecordedFigure one = f;
        one.figure = f.figure.substr(prefix.size());
        figures.push_back(std::move(one));
    }
    return figures;
}

// One value throughout: the count every sample of the run ran with.
std::optional<double> single_value(const Statistics& s) {
    // Samples 5, 5, 5 give 5, while 5, 5, 6 give nothing, as does a run without samples.
    if (s.count == 0 || !s.minimum || !s.maximum || *s.minimum != *s.maximum) return std::nullopt;
    return s.minimum;
}

// "no ratio: the runs differ (69356060 and 89238457)" where the total depends on a count that
// differs between the first run and run i.
std::string count_difference(const Comparison& c, const FigureRow& row, std::size_t i) {
    // An empty result lets the ratio be made. That is so for a figure without a count behind it,
    // for a count the comparison has no row for, and for two runs with the same single count.
    const ProgramDescription* described = program_description(row.program);
    if (!described || !described->count_behind) return "";
    const char* count = described->count_behind(row.figure);
    if (!count) return "";
    const FigureRow* counts = find_figure(c, row.program, count);
    if (!counts) return "";
    const auto first = single_value(counts->stats[0]), other = single_value(counts->stats[i]);
    if (first && other && *first == *other) return "";
    // With no samples of the count on one side a difference cannot be shown, so the ratio is
    // allowed. What remains is two different counts or a count that varies within a run: 10, 10
    // against 10, 12 also ends in the text below.
    if (counts->stats[0].count == 0 || counts->stats[i].count == 0) return "";
    return std::string("no ratio: the ") + count + " differ";
}

// The samples of the first run and run i that ran in the same round, side by side.
RatioEstimate paired_estimate(const FigureRow& row, std::size_t i, bool higher) {
    std::vector<double> baseline, other;
    const auto& a = row.by_repetition[0];
    const auto& b = row.by_repetition[i];
    // Position k is the round, so a gap on either side drops the round for both. From 10, none, 12
    // and 11, 9, 13, 14 the pairs are 10 with 11 and 12 with 13.
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        if (!a[k] || !b[k]) continue;
        baseline.push_back(*a[k]);
        other.push_back(*b[k]);
    }
    // No round has both samples, so the runs are compared as unpaired.
    if (baseline.empty()) return estimate_ratio(row.samples[0], row.samples[i], higher);
    return estimate_paired_ratio(baseline, other, higher);
}

// One error rate for the whole comparison: the p of every figure that can get a verdict (an
// interval and a p) of one run against the first, adjusted together by Benjamini-Hochberg.
void hold_error_rate(Comparison& c) {
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        // Holds one entry per figure, empty where no verdict is possible, so that position f in
        // the adjusted list is still row f.
        std::vector<std::optional<double>> p;
        for (const auto& row : c.figures) {
            // The conditional yields a temporary copy, and binding it to a const reference keeps
            // it alive to the end of the loop body.
            const RatioEstimate& e = i < row.ratios.size() ? row.ratios[i] : RatioEstimate{};
            p.push_back(e.low && e.high && e.p_value ? e.p_value : std::nullopt);
        }
        const auto adjusted = benjamini_hochberg(p);
        for (std::size_t f = 0; f < c.figures.size(); ++f) {
            FigureRow& row = c.figures[f];
            if (!adjusted[f]) continue;
            // The adjusted p is stored before the verdict is decided again, since the verdict
            // rests on q and q is known only once all figures of the run are collected. Rows
            // without an adjusted p keep the verdict they had.
            row.ratios[i].p_adjusted = adjusted[f];
            decide_verdict(row.ratios[i],
                           figure_direction(row.unit) == Direction::higher_is_better);
        }
    }
}

}  // namespace

bool share_rounds(const ResultsDocument& a, const ResultsDocument& b) {
    const auto& x = a.run.settings.rounds;
    const auto& y = b.run.settings.rounds;
    // Two runs without a group are not taken as sharing one, hence the test for an empty name. The
    // seed must agree as well as the group.
    return x && y && !x->group.empty() && x->group == y->group && x->seed == y->seed;
}

void gather_figure_rows(Comparison& c, const std::vector<LoadedRun>& runs) {
    // Maps program and figure to a position in c.figures, not to a pointer, because the vector
    // moves its rows as it grows.
    std::map<std::string, std::size_t> index;
    const std::size_t n = runs.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& f : runs[i].results.figures) {
            // The size is read before the row is added, so for a new key it is the position the
            // row is about to take.
            auto [it, fresh] = index.try_emplace(f.program + "/" + f.figure, c.figures.size());
            if (fresh) c.figures.push_back(empty_row(f, n));
            add_run_figure(c.figures[it->second], i, f);
        }
        // A run of copies ran every program once alone: those one-copy figures are its figures.
        for (const auto& f : one_copy_figures(runs[i].results)) {
            // The key has no copies1 prefix any more, so the figure lands in the row other runs
            // fill from a plain run.
            auto [it, fresh] = index.try_emplace(f.program + "/" + f.figure, c.figures.size());
            if (fresh) c.figures.push_back(empty_row(f, n));
            FigureRow& row = c.figures[it->second];
            if (row.values[i] || !row.samples[i].empty()) continue;  // its own figure stands
            add_run_figure(row, i, f);
            row.one_copy[i] = true;
            if (i < c.runs.size()) c.runs[i].one_copy_figures = true;
        }
    }
    // Must precede the ratio loop, which reads the flag to choose the estimate. Run 0 is the
    // baseline and is left alone.
    for (std::size_t i = 1; i < n && i < c.runs.size(); ++i)
        c.runs[i].paired_with_first = share_rounds(runs[0].results, runs[i].results);
    for (auto& row : c.figures) {
        // Rows skipped here keep empty ratios, and ratio_words gives them no text.
        if (!has_ratio(row.unit) || is_result_figure(row)) continue;
        const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
        for (std::size_t i = 1; i < n; ++i) {
            // The reason is stored and tested in one step; ratio_words later prints it in place of
            // a ratio. The count's own row may stand anywhere in c.figures, which is why all rows
            // are filled first.
            if (row.no_ratio[i] = count_difference(c, row, i); !row.no_ratio[i].empty()) continue;
            // A count of executed work is exact: its ratio needs no samples and has no interval.
            if (is_count_unit(row.unit)) {
                row.ratios[i].ratio = ratio_to_first(row, i);
                continue;
            }
            row.ratios[i] = i < c.runs.size() && c.runs[i].paired_with_first
                                ? paired_estimate(row, i, higher)
                                : estimate_ratio(row.samples[0], row.samples[i], higher);
        }
    }
    // Comes last because the adjustment takes in the p values of all figures at once.
    hold_error_rate(c);
}

// Needs the rows of gather_figure_rows, since the times are looked up there and not in the parsed
// output. The parsed output supplies only the lengths and the routines.
void gather_sort_rows(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::set<long long> lengths;
    std::vector<std::pair<std::string, std::string>> routines;  // id, title
    for (const auto& r : runs) {
        const SortOutput* parsed = first_parsed<SortOutput>(r.results.programs, "sortbench");
        if (!parsed) continue;
        lengths.insert(parsed->lengths.begin(), parsed->lengths.end());
        for (const auto& routine : parsed->routines) {
            // A linear search keeps the routines in the order they first appear, with the title
            // from that first run.
            if (std::none_of(routines.begin(), routines.end(),
                             [&](const auto& known) { return known.first == routine.id; })) {
                routines.emplace_back(routine.id, routine.title);
            }
        }
    }
    c.sort_lengths.assign(lengths.begin(), lengths.end());
    for (const auto& [id, title] : routines) {
        SortRoutineRows rows{id, title, {}};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::vector<std::optional<double>> times;
            for (long long n : c.sort_lengths) {
                // The figure's name is the routine's id, a dot and the length, as in id.1000. A
                // missing row or value leaves an empty time, so each run's list stays as long as
                // c.sort_lengths.
                const FigureRow* f = find_figure(c, "sortbench", id + "." + std::to_string(n));
                times.push_back(f ? f->values[i] : std::nullopt);
            }
            rows.us_per_call.push_back(std::move(times));
        }
        c.sort_routines.push_back(std::move(rows));
    }
}

// Returns null if there is no such row. The pointer leads into c.figures and is lost when a row is
// added.
const FigureRow* find_figure(const Comparison& c, const std::string& program,
                             const std::string& figure) {
    for (const auto& f : c.figures) {
        if (f.program == program && f.figure == figure) return &f;
    }
    return nullptr;
}

std::optional<double> ratio_to_first(const FigureRow& row, std::size_t run) {
    if (row.values.empty() || run >= row.values.size()) return std::nullopt;
    const auto& first = row.values[0];
    const auto& value = row.values[run];
    // A zero baseline gives no ratio instead of infinity. From 200 to 250 the ratio is 1.25
    // whatever the unit; whether that is better is decided elsewhere.
    if (!first || !value || *first == 0) return std::nullopt;
    return *value / *first;
}

bool is_result_figure(const FigureRow& row) {
    const std::string suffix = ".result";
    return row.program == "whetbench" && row.figure.size() > suffix.size() &&
           row.figure.compare(row.figure.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string format_ratio(std::optional<double> ratio) {
    if (!ratio) return "n/a";
    char text[32];
    // Near and above 1 two decimals are kept, so 1.2 reads 1.20x and 0.996 reads 1.00x. Other
    // values get three significant digits: 0.5 reads 0.5x, 12.34 reads 12.3x and 1234 reads
    // 1.23e+03x.
    if (*ratio >= 0.995 && *ratio < 10) {
        std::snprintf(text, sizeof text, "%.2fx", *ratio);
    } else {
        std::snprintf(text, sizeof text, "%.3gx", *ratio);
    }
    return text;
}

namespace {

// A ratio's bound: the precision of format_ratio, without its "x".
std::string bound_text(double bound) {
    std::string text = format_ratio(bound);
    return text.substr(0, text.size() - 1);
}

std::string p_text(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", p);
    return text;
}

}  // namespace

std::string count_change(const FigureRow& row, std::size_t run) {
    const std::optional<double> ratio = ratio_to_first(row, run);
    if (!ratio) return "";
    // Equal values divide to exactly 1, so no tolerance is needed. A ratio of 0.98 reads as 2%
    // fewer.
    if (*ratio == 1.0) return "same " + row.unit;
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.3g%%", std::fabs(*ratio - 1.0) * 100.0);
    return std::string(percent) + (*ratio > 1.0 ? " more " : " fewer ") + row.unit;
}

// The checks run from the general to the special: rows that never have a ratio, a stored reason, a
// missing estimate, exact counts, one sample, and last the full form with interval, p and verdict.
// The first run gets no text, being the baseline.
std::string ratio_words(const FigureRow& row, std::size_t run) {
    if (run == 0 || run >= row.ratios.size() || !has_ratio(row.unit) || is_result_figure(row))
        return "";
    if (run < row.no_ratio.size() && !row.no_ratio[run].empty()) return row.no_ratio[run];
    const RatioEstimate& e = row.ratios[run];
    // A run that has a value but no ratio shows n/a; a run without the figure shows nothing.
    if (!e.ratio) return row.values[run] ? "n/a" : "";
    const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
    std::string text = format_ratio(e.ratio);
    if (is_count_unit(row.unit)) return text + ", " + count_change(row, run);
    if (e.one_sample) {
        // The ratio is value over baseline, so its meaning turns with the unit: 1.25 is faster for
        // a rate and slower for a time.
        const char* way = *e.ratio == 1.0              ? "same"
                          : (*e.ratio > 1.0) == higher ? "faster"
                                                       : "slower";
        return text + " " + way + ", one sample";
    }
    if (e.low && e.high) text += " [" + bound_text(*e.low) + ", " + bound_text(*e.high) + "]";
    if (e.p_value) text += " p " + p_text(*e.p_value);
    // q is left out where the adjustment did not change p. A full text starts like 1.25x [1.20,
    // 1.30] p 0.008 q 0.012, followed by the verdict.
    if (e.p_adjusted && e.p_value && *e.p_adjusted != *e.p_value)
        text += " q " + p_text(*e.p_adjusted);
    return text + ": " + verdict_text(e.verdict);
}

std::string ratio_words(const Comparison& c, const FigureRow& row, std::size_t run) {
    std::string text = ratio_words(row, run);
    if (text.empty() || run >= c.runs.size() || run >= row.ratios.size()) return text;
    const Verdict v = row.ratios[run].verdict;
    // Load and noise are noted only beside a claim of faster or slower, as they cast doubt on a
    // difference.
    if (v != Verdict::faster && v != Verdict::slower) return text;
    std::vector<std::string> loaded;
    // Load on either side can cause a difference, so the baseline is looked at as well as the run.
    for (std::size_t i : {std::size_t{0}, run}) {
        if (!c.runs[i].load_tasks) continue;
        char tasks[64];
        std::snprintf(tasks, sizeof tasks, "%.1f", *c.runs[i].load_tasks);
        loaded.push_back(std::string(tasks) + " tasks during " + c.runs[i].label);
    }
    if (!loaded.empty()) text += ", under load: " + join(loaded, ", ");
    if (row.stats[0].noisy() || row.stats[run].noisy()) text += ", NOISY";
    return text;
}

std::string verdict_rule() {
    char text[1024];
    // The numbers come from the constants used for the statistics, so the text follows when they
    // change. The arguments must keep the order of the placeholders, and snprintf cuts the text at
    // 1023 characters, so a longer rule needs a larger buffer.
    std::snprintf(
        text, sizeof text,
        "With at least two samples on each side, a ratio carries its %.0f%% interval in "
        "brackets (a bootstrap of the medians, %d resamples, fixed seed) and p, the two-sided "
        "Mann-Whitney U test. One error rate holds for the whole comparison: the p of every "
        "figure of a run against the first is adjusted by Benjamini-Hochberg over those figures "
        "(q, shown where it differs from p), and the verdict is faster or slower where the "
        "interval excludes 1 and q < %g (a false discovery rate of %g%%), otherwise no clear "
        "difference (three samples a side cannot reach p < %g: use --repeat 4 or more). With "
        "one sample on a side the ratio stands alone, marked one sample, with no verdict. Counts "
        "of executed work (instructions, misses) are exact: their ratio is the difference, with "
        "no interval. NOISY: a coefficient of variation above %g%%.",
        interval_level * 100, bootstrap_resamples, false_discovery_rate,
        false_discovery_rate * 100, significance_level, noisy_cv * 100);
    return text;
}

// The caller passes the escape function because the labels end up in its own output format.
// Without paired runs only the general rule is returned.
std::string verdict_rule(const Comparison& c, std::string (*escape)(const std::string&)) {
    std::vector<std::string> paired, unpaired;
    for (std::size_t i = 1; i < c.runs.size(); ++i)
        (c.runs[i].paired_with_first ? paired : unpaired).push_back(escape(c.runs[i].label));
    std::string text = verdict_rule();
    if (paired.empty()) return text;
    char rule[768];
    std::snprintf(
        rule, sizeof rule,
        " Paired by round: the runs measured in the same interleaved rounds as the first; each "
        "ratio is then the median of the per-round ratios, its %.0f%% interval a bootstrap of "
        "that median (%d resamples, fixed seed) and p the two-sided Wilcoxon signed-rank test of "
        "the per-round log ratios (exact), adjusted as above (five rounds cannot reach p < %g: "
        "use --repeat 6 or more).",
        interval_level * 100, bootstrap_resamples, significance_level);
    text += rule;
    text += " Paired: " + join(paired, ", ") + ".";
    if (!unpaired.empty()) text += " Unpaired (U test): " + join(unpaired, ", ") + ".";
    return text;
}

}  // namespace benchkit
