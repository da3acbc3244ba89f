/*
 * Builds one row per program and figure from the loaded runs, compares the later runs with the
 * first, and words the outcome for the reports. gather_figure_rows works on the shared Comparison
 * in three passes: it fills the rows, then sets a ratio or a reason for having none, then has
 * hold_error_rate adjust the p's. The order matters, since a ratio may depend on another row's
 * counts and the adjustment needs the p's of all rows. Run 0 is the baseline throughout, and a
 * row's per-run vectors share the run index. The text functions read the finished rows and change
 * nothing.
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

// Turns NaN and infinity into "no value", so that later code has one case of absence to test and
// no ratio is taken from them.
std::optional<double> finite(std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// Sizes the per-run vectors for all runs at once, so a run that lacks the figure keeps an empty
// slot and the index i stays valid. Decimals start at -1, which stands for "not recorded".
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

// Fills slot i of a row made by empty_row. The order counts: the samples must be complete,
// fallback included, before they are summarised.
void add_run_figure(FigureRow& row, std::size_t i, const RecordedFigure& f) {
    row.values[i] = finite(f.value);
    row.cv[i] = finite(f.cv);
    if (f.decimals) row.decimals[i] = *f.decimals;
    row.samples[i] = known_samples(f);
    // Kept beside row.samples with its gaps in place, because paired_estimate matches two runs by
    // position; a list with the gaps closed would pair samples of different rounds.
    row.by_repetition[i] = f.samples;
    // A file without samples still has its value: one sample.
    if (row.samples[i].empty() && row.values[i]) row.samples[i] = {*row.values[i]};
    row.stats[i] = summarise(row.samples[i]);
}

// The size test comes first: without it the subtraction would wrap around for a string shorter
// than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The figures a run of copies measured with one copy (copies1.<figure>), under their own names;
// the aggregate, efficiency and spread of one copy say nothing the figure does not.
std::vector<RecordedFigure> one_copy_figures(const ResultsDocument& r) {
    std::vector<RecordedFigure> figures;
    if (!r.copies) return figures;
    const std::string prefix = "copies1.";
    for (const auto& f : r.figures) {
        // The dot belongs to the prefix, so "copies16.mwips" is passed over while "copies1.mwips"
        // matches at position 0 and becomes "mwips".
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
    // Minimum equal to maximum means that all samples agree. Samples 5, 5, 5 give 5; samples 5, 6
    // give nothing, as does a run without samples.
    if (s.count == 0 || !s.minimum || !s.maximum || *s.minimum != *s.maximum) return std::nullopt;
    return s.minimum;
}

// "no ratio: the runs differ (69356060 and 89238457)" where the total depends on a count that
// differs between the first run and run i.
std::string count_difference(const Comparison& c, const FigureRow& row, std::size_t i) {
    // An empty result means that a ratio may be taken. That is so when the program names no count
    // behind the figure, when the count has no row of its own, or when both runs used the same
    // single count.
    const ProgramDescription* described = program_description(row.program);
    if (!described || !described->count_behind) return "";
    const char* count = described->count_behind(row.figure);
    if (!count) return "";
    const FigureRow* counts = find_figure(c, row.program, count);
    if (!counts) return "";
    // Reads the stats of another row, so all rows must be filled before this is called.
    const auto first = single_value(counts->stats[0]), other = single_value(counts->stats[i]);
    if (first && other && *first == *other) return "";
    // A run without recorded counts gives no evidence of a difference, so the ratio stands. Past
    // this line both runs have counts, and these either differ between the runs or vary within one
    // of them.
    if (counts->stats[0].count == 0 || counts->stats[i].count == 0) return "";
    return std::string("no ratio: the ") + count + " differ";
}

// The samples of the first run and run i that ran in the same round, side by side.
RatioEstimate paired_estimate(const FigureRow& row, std::size_t i, bool higher,
                              double equivalence_percent) {
    std::vector<double> baseline, other;
    const auto& a = row.by_repetition[0];
    const auto& b = row.by_repetition[i];
    // Stops at the shorter run and drops a round that either side lacks. With {10, none, 12}
    // against {11, 13} just the pair (10, 11) remains, and both lists stay equally long.
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        if (!a[k] || !b[k]) continue;
        baseline.push_back(*a[k]);
        other.push_back(*b[k]);
    }
    // Without a single common round the pairing has nothing to work on, so the samples are
    // compared as two independent sets.
    if (baseline.empty())
        return estimate_ratio(row.samples[0], row.samples[i], higher, equivalence_percent);
    return estimate_paired_ratio(baseline, other, higher, equivalence_percent);
}

// The measurement a figure is derived from, as its program's description says.
std::string measurement_of(const FigureRow& row) {
    // Without a description, or one that maps figures to measurements, a figure counts as its own
    // measurement and so forms its own hypothesis.
    const ProgramDescription* described = program_description(row.program);
    return described && described->measurement_of ? described->measurement_of(row.figure)
                                                  : row.figure;
}

// The family a measurement is tested in: the headline figure's measurement of each program
// together, each program's other measurements apart.
std::string family_of(const FigureRow& row, const std::string& measurement) {
    const ProgramDescription* described = program_description(row.program);
    if (described && described->headline) {
        const std::string& headline = described->headline->figure;
        // The headline is mapped to its measurement in the same way as the row. Comparing the
        // figure names instead would leave the headline's sibling figures in a different family
        // from the headline itself.
        const std::string headline_measurement =
            described->measurement_of ? described->measurement_of(headline) : headline;
        if (measurement == headline_measurement) return headline_family;
    }
    return row.program;
}

// One error rate for the whole comparison: every measurement that can get a verdict (an
// interval and a p) of one run against the first is one hypothesis, tested with the p of the
// figure that names it (else its first figure); the hypotheses are adjusted in their families
// and every figure of a measurement takes its q.
void hold_error_rate(Comparison& c) {
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        std::vector<std::string> keys, families;
        std::vector<std::optional<double>> p;
        std::map<std::string, std::size_t> hypothesis;
        // Maps a row to its hypothesis, an index into p, families and same. Rows without a verdict
        // to reach stay empty, and the later loops skip them.
        std::vector<std::optional<std::size_t>> of_row(c.figures.size());
        for (std::size_t f = 0; f < c.figures.size(); ++f) {
            const FigureRow& row = c.figures[f];
            const RatioEstimate& e = i < row.ratios.size() ? row.ratios[i] : RatioEstimate{};
            // An estimate lacking the interval or the p must not count as a hypothesis, since the
            // number of hypotheses affects the adjustment of the others.
            if (!(e.low && e.high && e.p_value)) continue;
            const std::string measurement = measurement_of(row);
            const std::string key = row.program + "/" + measurement;
            // p.size() is the index the new hypothesis will have, because p and families grow by
            // one entry together whenever the key is fresh.
            auto [it, fresh] = hypothesis.try_emplace(key, p.size());
            if (fresh) {
                p.push_back(e.p_value);
                families.push_back(family_of(row, measurement));
            } else if (row.figure == measurement) {
                // The figure that names the measurement replaces the p of whichever figure came
                // first, so the result does not depend on row order. If a derived figure came
                // first with 0.04 and the naming figure has 0.03, the hypothesis is tested with
                // 0.03.
                p[it->second] = e.p_value;
            }
            of_row[f] = it->second;
        }
        // The equivalence p's are tested in the same families, apart from the difference's.
        std::vector<std::optional<double>> same(p.size());
        for (std::size_t f = 0; f < c.figures.size(); ++f) {
            const RatioEstimate& e = c.figures[f].ratios[i];
            if (!of_row[f] || !e.equivalence_p) continue;
            // The same choice as for p: the first figure with an equivalence p fills the slot, and
            // the naming figure overrides it. A hypothesis without one keeps an empty slot, so the
            // indices still match families.
            if (!same[*of_row[f]] || c.figures[f].figure == measurement_of(c.figures[f]))
                same[*of_row[f]] = e.equivalence_p;
        }
        const auto adjusted = adjust_in_families(p, families);
        const auto same_adjusted = adjust_in_families(same, families);
        for (std::size_t f = 0; f < c.figures.size(); ++f) {
            if (!of_row[f]) continue;
            FigureRow& row = c.figures[f];
            RatioEstimate& e = row.ratios[i];
            // All figures of a measurement receive the same q, even where their own p's differ a
            // little.
            e.p_adjusted = adjusted[*of_row[f]];
            if (e.equivalence_p) e.equivalence_adjusted = same_adjusted[*of_row[f]];
            e.family = families[*of_row[f]];
            // Called last, once both adjusted p's are stored in the estimate it is given.
            decide_at_look(e, figure_direction(row.unit) == Direction::higher_is_better,
                           c.looks);
        }
    }
}

}  // namespace

// True when both files record rounds with the same non-empty group and the same seed. An empty
// group never matches, so two runs without a group are not paired by accident.
bool share_rounds(const ResultsDocument& a, const ResultsDocument& b) {
    const auto& x = a.run.settings.rounds;
    const auto& y = b.run.settings.rounds;
    return x && y && !x->group.empty() && x->group == y->group && x->seed == y->seed;
}

void gather_figure_rows(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::map<std::string, std::size_t> index;
    const std::size_t n = runs.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& f : runs[i].results.figures) {
            // The index is taken before the row is appended, so a fresh key points at the row that
            // the next line adds. Rows therefore keep the order in which figures first appear.
            auto [it, fresh] = index.try_emplace(f.program + "/" + f.figure, c.figures.size());
            if (fresh) c.figures.push_back(empty_row(f, n));
            add_run_figure(c.figures[it->second], i, f);
        }
        // A run of copies ran every program once alone: those one-copy figures are its figures.
        for (const auto& f : one_copy_figures(runs[i].results)) {
            auto [it, fresh] = index.try_emplace(f.program + "/" + f.figure, c.figures.size());
            if (fresh) c.figures.push_back(empty_row(f, n));
            FigureRow& row = c.figures[it->second];
            if (row.values[i] || !row.samples[i].empty()) continue;  // its own figure stands
            add_run_figure(row, i, f);
            row.one_copy[i] = true;
            if (i < c.runs.size()) c.runs[i].one_copy_figures = true;
        }
    }
    // Must be settled before the ratios below, which choose between the paired and the unpaired
    // estimate by this flag.
    for (std::size_t i = 1; i < n && i < c.runs.size(); ++i)
        c.runs[i].paired_with_first = share_rounds(runs[0].results, runs[i].results);
    for (auto& row : c.figures) {
        // Rows skipped here keep empty estimates, so they have no p and stay out of
        // hold_error_rate as well.
        if (!has_ratio(row.unit) || is_checked_figure(row)) continue;
        const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
        for (std::size_t i = 1; i < n; ++i) {
            // The assignment stores the reason for ratio_words to print, and the test then skips
            // the estimate. An empty reason lets the ratio be taken.
            if (row.no_ratio[i] = count_difference(c, row, i); !row.no_ratio[i].empty()) continue;
            // A count of executed work is exact: its ratio needs no samples and has no interval.
            if (is_count_unit(row.unit)) {
                row.ratios[i].ratio = ratio_to_first(row, i);
                continue;
            }
            row.ratios[i] = i < c.runs.size() && c.runs[i].paired_with_first
                                ? paired_estimate(row, i, higher, c.equivalence_percent)
                                : estimate_ratio(row.samples[0], row.samples[i], higher,
                                                 c.equivalence_percent);
        }
    }
    // Has to follow the loop over all rows: one further p in a family can change the q of the
    // others.
    hold_error_rate(c);
}

const FigureRow* find_figure(const Comparison& c, const std::string& program,
                             const std::string& figure) {
    // A linear search. The pointer refers into c.figures and is invalid once that vector grows.
    for (const auto& f : c.figures) {
        if (f.program == program && f.figure == figure) return &f;
    }
    return nullptr;
}

// The plain quotient of the two recorded values, 120 against 100 giving 1.2. A missing value, a
// run out of range or a first value of zero gives no ratio, which avoids a division by zero.
std::optional<double> ratio_to_first(const FigureRow& row, std::size_t run) {
    if (row.values.empty() || run >= row.values.size()) return std::nullopt;
    const auto& first = row.values[0];
    const auto& value = row.values[run];
    if (!first || !value || *first == 0) return std::nullopt;
    return *value / *first;
}

// Prefers the ratio estimated from the samples and falls back to the quotient of the recorded
// values.
std::optional<double> compared_ratio(const FigureRow& row, std::size_t run) {
    if (run < row.ratios.size() && row.ratios[run].ratio) return row.ratios[run].ratio;
    return ratio_to_first(row, run);
}

// Such a figure is held against a reference by its program, so it gets neither a ratio nor words
// about one.
bool is_checked_figure(const FigureRow& row) {
    const ProgramDescription* p = program_description(row.program);
    return p && p->sections.reference_check &&
           p->sections.reference_check->checks_figure(row.figure);
}

std::string format_ratio(std::optional<double> ratio) {
    if (!ratio) return "n/a";
    char text[32];
    // Around 1 and up to 10 two decimals are fixed, so 1.5 prints as "1.50x". Elsewhere three
    // significant digits keep small ratios readable: 0.9876 prints as "0.988x" and 12.34 as
    // "12.3x".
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
    // A bound always holds a number, so the text ends in "x" and never is "n/a"; "1.23x" becomes
    // "1.23".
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
    // The exact comparison is intended for counts: two equal finite values divide to exactly 1.
    if (*ratio == 1.0) return "same " + row.unit;
    char percent[32];
    // The sign goes into the word, not the number: a ratio of 1.25 reads "25% more" and 0.8 reads
    // "20% fewer", each followed by the unit.
    std::snprintf(percent, sizeof percent, "%.3g%%", std::fabs(*ratio - 1.0) * 100.0);
    return std::string(percent) + (*ratio > 1.0 ? " more " : " fewer ") + row.unit;
}

// Tests the cases from the strongest to the weakest: no ratio wanted, a stated reason against one,
// no ratio found, an exact count, one sample, and last the full estimate with its verdict.
std::string ratio_words(const FigureRow& row, std::size_t run) {
    if (run == 0 || run >= row.ratios.size() || !has_ratio(row.unit) || is_checked_figure(row))
        return "";
    if (run < row.no_ratio.size() && !row.no_ratio[run].empty()) return row.no_ratio[run];
    const RatioEstimate& e = row.ratios[run];
    // "n/a" says that the run has the figure but nothing to compare it with; an empty text says
    // that the run lacks the figure.
    if (!e.ratio) return row.values[run] ? "n/a" : "";
    const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
    std::string text = format_ratio(e.ratio);
    if (is_count_unit(row.unit)) return text + ", " + count_change(row, run);
    if (e.one_sample) {
        // The direction of the unit decides the word. A ratio of 1.2 is faster where higher is
        // better and slower for a time, while 0.8 for a time is faster.
        const char* way = *e.ratio == 1.0              ? "same"
                          : (*e.ratio > 1.0) == higher ? "faster"
                                                       : "slower";
        return text + " " + way + ", one sample";
    }
    if (e.low && e.high) text += " [" + bound_text(*e.low) + ", " + bound_text(*e.high) + "]";
    if (e.p_value) text += " p " + p_text(*e.p_value);
    if (e.p_adjusted && e.p_value && *e.p_adjusted != *e.p_value)
        text += " q " + p_text(*e.p_adjusted);
    if (e.verdict == Verdict::equivalent) {
        char margin[48];
        std::snprintf(margin, sizeof margin, " within %g%%", e.equivalence_percent);
        return text + ": " + verdict_text(e.verdict) + margin;
    }
    return text + ": " + verdict_text(e.verdict);
}

std::string ratio_words(const Comparison& c, const FigureRow& row, std::size_t run) {
    std::string text = ratio_words(row, run);
    if (text.empty() || run >= c.runs.size() || run >= row.ratios.size()) return text;
    const Verdict v = row.ratios[run].verdict;
    // The warnings about load and noise qualify a claimed difference, so other outcomes are
    // returned without them.
    if (v != Verdict::faster && v != Verdict::slower) return text;
    std::vector<std::string> loaded;
    // Looks at the baseline as well as this run, since load on either side can shift the ratio.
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
    char text[1600];
    // The percentages come from the constants that the rule describes, so the text follows a
    // change to them. snprintf cuts off what does not fit, so a longer text may need a larger
    // buffer.
    std::snprintf(
        text, sizeof text,
        "With at least two samples on each side, a ratio is that of the geometric means, with "
        "its %.0f%% interval in brackets and p, both of Welch's t test of the samples' "
        "logarithms.\nOne error rate holds for the whole comparison: each measurement is one "
        "hypothesis (figures derived from one measurement, such as dhrybench's DMIPS, runs per "
        "second and time per run, share its p); the headline figures' measurements form the "
        "headline family and each program's other measurements a family of its own; p is "
        "adjusted by Benjamini-Hochberg within its family and divided by the family's share of "
        "the rate (the headline family half of it when there are others, the others the rest "
        "in equal parts): q, shown where it differs from p.\nThe verdict is faster or slower "
        "where the interval excludes 1 and q < %g (at most %g%% false verdicts over the "
        "comparison's families), else equivalent where the two one-sided t tests show the "
        "ratio within the equivalence margin of 1 either way (their larger p adjusted as p), "
        "else no clear difference.\nWith one sample on a side the ratio (of the medians) stands "
        "alone, marked one sample, with no verdict. Counts of executed work (instructions, "
        "misses) are exact: their ratio is the difference, with no interval. NOISY: a "
        "coefficient of variation above %g%%.",
        interval_level * 100, significance_level, false_discovery_rate * 100, noisy_cv * 100);
    return text;
}

namespace {

// "headline 2.5%, sortbench 1.25%": each family of the comparison with its share of the rate.
std::string families_text(const Comparison& c) {
    std::vector<std::string> families;
    for (const auto& row : c.figures) {
        // Starts at 1 because the baseline has no estimate against itself. A family is added once
        // per figure and run, so the list handed to family_shares holds repeats.
        for (std::size_t i = 1; i < row.ratios.size(); ++i) {
            if (!row.ratios[i].family.empty()) families.push_back(row.ratios[i].family);
        }
    }
    std::vector<std::string> said;
    for (const auto& [family, share] : family_shares(families)) {
        char text[160];
        // A share is a fraction of the error rate: with a rate of 0.05, a share of 0.5 prints as
        // 2.5%.
        std::snprintf(text, sizeof text, "%s %g%%", family.c_str(),
                      share * false_discovery_rate * 100);
        said.push_back(text);
    }
    return join(said, ", ");
}

}  // namespace

// The caller's escape function is applied to the run labels and the family names, which come from
// the data, so one text can serve several output formats.
std::string verdict_rule(const Comparison& c, std::string (*escape)(const std::string&)) {
    std::vector<std::string> paired, unpaired;
    for (std::size_t i = 1; i < c.runs.size(); ++i)
        (c.runs[i].paired_with_first ? paired : unpaired).push_back(escape(c.runs[i].label));
    std::string text = verdict_rule();
    char margin[160];
    std::snprintf(margin, sizeof margin,
                  "\nThe equivalence margin here: %g%% (--equivalence PERCENT, default %g%%).",
                  c.equivalence_percent, default_equivalence_percent);
    text += margin;
    if (const std::string families = families_text(c); !families.empty())
        text += "\nThe families here and their shares: " + escape(families) + ".";
    // Without paired runs the general rule already covers the whole comparison, so no list of
    // unpaired runs is added.
    if (paired.empty()) return text;
    char rule[768];
    std::snprintf(
        rule, sizeof rule,
        "\nPaired by round: the runs measured in the same interleaved rounds as the first; the "
        "test is then on the per-round log ratios: the ratio is the geometric mean of the "
        "per-round ratios, its %.0f%% interval Student's t interval of their mean and p the "
        "two-sided paired t test, adjusted as above.",
        interval_level * 100);
    text += rule;
    text += "\nPaired: " + join(paired, ", ") + ".";
    if (!unpaired.empty()) text += " Unpaired (Welch): " + join(unpaired, ", ") + ".";
    return text;
}

}  // namespace benchkit
