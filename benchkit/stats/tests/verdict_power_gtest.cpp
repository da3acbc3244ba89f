// What the paired verdicts achieve on simulated rounds, with a fixed seed: false verdicts on
// identical builds, the power to call a change of one program, and the interval's coverage, on
// normal, heavy-tailed and skewed noise at spreads this machine records (robust sd 0.15 % for
// resizebench, 0.5 %, and 2 % on a loaded machine). The table is printed for the README.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "stats/stats.h"

using namespace benchkit;

namespace {

// Draws made by hand from the generator's bits, the same with every standard library.
struct Draws {
    std::mt19937_64 bits;
    explicit Draws(unsigned long long seed) : bits(seed) {}
    double uniform() { return (static_cast<double>(bits() >> 11) + 0.5) / 9007199254740992.0; }
    double normal() {
        return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    }
};

enum class Noise { normal, heavy, skewed };
const char* noise_name(Noise n) {
    return n == Noise::normal  ? "normal"
           : n == Noise::heavy ? "heavy-tailed (t, 3 df)"
                               : "skewed (exponential)";
}

// One build's log deviation in one round, scaled to a robust sd (1.4826 MADs) of `spread`:
// Student's t of 3 degrees of freedom has a MAD of 0.7649, an exponential about its median one of
// asinh(1/2) = 0.4812 (a time only ever rises by interference).
double deviation(Draws& d, Noise n, double spread) {
    switch (n) {
        case Noise::normal:
            return spread * d.normal();
        case Noise::heavy: {
            const double z = d.normal();
            double chi = 0;
            for (int k = 0; k < 3; ++k) {
                const double x = d.normal();
                chi += x * x;
            }
            return spread / (0.7649 * 1.4826) * z / std::sqrt(chi / 3.0);
        }
        case Noise::skewed:
            return spread / (0.4812 * 1.4826) * (-std::log(d.uniform()) - std::log(2.0));
    }
    return 0;
}

// A time per call of `rounds` rounds for two builds, the second `effect` slower in every round.
RatioEstimate simulated(Draws& d, Noise n, double spread, int rounds, double effect) {
    std::vector<double> a, b;
    for (int k = 0; k < rounds; ++k) {
        a.push_back(40.0 * std::exp(deviation(d, n, spread)));
        b.push_back(40.0 * (1 + effect) * std::exp(deviation(d, n, spread)));
    }
    return estimate_paired_ratio(a, b, false);
}

bool decided(const RatioEstimate& e) {
    return e.verdict == Verdict::faster || e.verdict == Verdict::slower;
}

// The comparison's measurements as a matrix of every program gives them: three headline ones
// and, besides, sortbench's 75 routines and lengths and whetbench's eight sections.
const std::vector<std::pair<std::string, int>> families = {
    {headline_family, 3}, {"sortbench", 75}, {"whetbench", 8}};

// Adjusts one comparison's estimates in their families and gives the verdicts.
void hold(std::vector<RatioEstimate>& all, const std::vector<std::string>& family) {
    std::vector<std::optional<double>> p;
    for (const auto& e : all) p.push_back(e.p_value);
    const auto q = adjust_in_families(p, family);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].p_adjusted = q[i];
        all[i].equivalence_adjusted.reset();  // the difference alone is asked here
        all[i].equivalence_p.reset();
        decide_verdict(all[i], false);
    }
}

// Identical builds: the share of comparisons with any false verdict, and false verdicts per
// comparison. The t test's p and interval do not depend on the spread, so one spread serves.
std::pair<double, double> identical_builds(Noise noise, int rounds, int comparisons, Draws& d) {
    std::vector<std::string> family;
    for (const auto& [name, count] : families) family.insert(family.end(), count, name);
    int any = 0, false_verdicts = 0;
    for (int c = 0; c < comparisons; ++c) {
        std::vector<RatioEstimate> all;
        for (std::size_t i = 0; i < family.size(); ++i)
            all.push_back(simulated(d, noise, 0.005, rounds, 0.0));
        hold(all, family);
        int these = 0;
        for (const auto& e : all) these += decided(e);
        any += these > 0;
        false_verdicts += these;
    }
    return {static_cast<double>(any) / comparisons,
            static_cast<double>(false_verdicts) / comparisons};
}

// The share of 95 % intervals of a 5 % change that hold 1.05.
double coverage(Noise noise, int rounds, int estimates, Draws& d) {
    int covered = 0;
    for (int k = 0; k < estimates; ++k) {
        const RatioEstimate e = simulated(d, noise, 0.005, rounds, 0.05);
        covered += *e.low <= 1.05 && 1.05 <= *e.high;
    }
    return static_cast<double>(covered) / estimates;
}

// The share of comparisons in which one program's change is called slower: the changed
// measurement in the headline family beside two unchanged ones; the other families take the
// other half of the rate whatever they hold.
double power(Noise noise, double spread, int rounds, double effect, int comparisons, Draws& d) {
    int called = 0;
    for (int c = 0; c < comparisons; ++c) {
        std::vector<RatioEstimate> all = {
            simulated(d, noise, spread, rounds, effect), simulated(d, noise, spread, rounds, 0.0),
            simulated(d, noise, spread, rounds, 0.0), simulated(d, noise, spread, rounds, 0.0)};
        hold(all, {headline_family, headline_family, headline_family, "sortbench"});
        called += all[0].verdict == Verdict::slower;
    }
    return static_cast<double>(called) / comparisons;
}

}  // namespace

// The goals: at most 5 % of identical comparisons with a false verdict, and as few false verdicts
// a comparison; a 5 % change called at 6 rounds and a 2 % change at 10 rounds where the spread
// is at most 0.5 % (80 % of the time at least); the 95 % interval covering the true ratio 93-97 %
// of the time at every count of rounds from 5.
TEST(VerdictPower, FalseVerdictsPowerAndCoverageOfPairedRoundsMeetTheirGoals) {
    if (KIT_SANITIZED) GTEST_SKIP() << "measured in the unsanitized builds";
    Draws d(20270103);
    std::string aa =
        "| noise | rounds | A/A: comparisons with a false verdict | A/A: false "
        "verdicts per comparison | coverage of the 95 % interval |\n"
        "|---|---|---|---|---|\n";
    std::string powers =
        "| noise | robust sd | rounds | power 2 % | power 5 % | power 10 % |\n"
        "|---|---|---|---|---|---|\n";
    int any_total = 0, comparisons_total = 0;
    for (Noise noise : {Noise::normal, Noise::heavy, Noise::skewed}) {
        for (int rounds : {5, 6, 8, 10, 12}) {
            SCOPED_TRACE(std::string(noise_name(noise)) + ", rounds " + std::to_string(rounds));
            const int comparisons = 500;
            const auto [any, each] = identical_builds(noise, rounds, comparisons, d);
            const double covered = coverage(noise, rounds, 4000, d);
            char line[256];
            std::snprintf(line, sizeof line, "| %s | %d | %.3f | %.3f | %.1f %% |\n",
                          noise_name(noise), rounds, any, each, covered * 100);
            aa += line;
            any_total += static_cast<int>(std::lround(any * comparisons));
            comparisons_total += comparisons;
            // 500 comparisons: a rate of 0.05 draws up to 0.07 (two sds of 0.0097).
            EXPECT_LE(any, 0.07);
            EXPECT_LE(each, 0.08);
            // 4000 intervals: a sd of 0.34 % about the true coverage.
            EXPECT_GE(covered, 0.93);
            EXPECT_LE(covered, 0.97);
            for (double spread : {0.0015, 0.005, 0.02}) {
                SCOPED_TRACE("robust sd " + std::to_string(spread));
                double p[3];
                int k = 0;
                for (double effect : {0.02, 0.05, 0.10})
                    p[k++] = power(noise, spread, rounds, effect, 300, d);
                std::snprintf(line, sizeof line, "| %s | %.2f %% | %d | %.2f | %.2f | %.2f |\n",
                              noise_name(noise), spread * 100, rounds, p[0], p[1], p[2]);
                powers += line;
                if (spread <= 0.005 && rounds >= 6) {
                    EXPECT_GE(p[1], 0.8);
                }
                if (spread <= 0.005 && rounds >= 10) {
                    EXPECT_GE(p[0], 0.8);
                }
            }
        }
    }
    // Over all 7500 comparisons the rate itself (sd 0.0025).
    EXPECT_LE(static_cast<double>(any_total) / comparisons_total, 0.05);
    std::printf("%s\n%s", aa.c_str(), powers.c_str());
}

// A time per call as resizebench prints it: `calls` calls of `per_call` ms each on a process
// clock that reads whole milliseconds, begun at a random phase of its tick, the ticks over the
// calls printed to 3 decimals: in steps of 1/calls ms.
double printed_per_call(Draws& d, double per_call, int calls) {
    const double phase = d.uniform();
    const double ticks = std::floor(phase + per_call * calls) - std::floor(phase);
    return std::round(ticks / calls * 1000.0) / 1000.0;
}

// Identical builds whose times are printed in steps of the clock: with little noise beside the
// step every round often shows the same two values, so the same ratio, where the t test has no
// spread to go by. The share of comparisons of one figure (alone in its family, the plain 5 %
// test) called faster or slower, with the share whose rounds all had one ratio, for resizebench
// at 2 calls (steps of 0.5 ms) and at 40 (0.025 ms, its default target of 1000 ms), robust sd
// 0.15 % and 0.5 %, levels drawn from 24 to 26 ms. The numbers are printed for the README.
TEST(VerdictPower, FalseVerdictsOfIdenticalBuildsWhoseTimesArePrintedInClockSteps) {
    if (KIT_SANITIZED) GTEST_SKIP() << "measured in the unsanitized builds";
    Draws d(20270103);
    const int comparisons = 4000;
    std::string table =
        "| calls (step) | robust sd | rounds | A/A: false verdicts | rounds all of one ratio |\n"
        "|---|---|---|---|---|\n";
    for (int calls : {2, 40}) {
        for (double spread : {0.0015, 0.005}) {
            for (int rounds : {3, 5, 6, 8, 10, 12}) {
                SCOPED_TRACE(std::to_string(calls) + " calls, robust sd " +
                             std::to_string(spread) + ", " + std::to_string(rounds) + " rounds");
                int false_verdicts = 0, shared = 0;
                for (int c = 0; c < comparisons; ++c) {
                    const double level = 24.0 + 2.0 * d.uniform();
                    std::vector<double> a, b;
                    for (int k = 0; k < rounds; ++k) {
                        a.push_back(printed_per_call(
                            d, level * std::exp(deviation(d, Noise::normal, spread)), calls));
                        b.push_back(printed_per_call(
                            d, level * std::exp(deviation(d, Noise::normal, spread)), calls));
                    }
                    const RatioEstimate e = estimate_paired_ratio(a, b, false);
                    false_verdicts += decided(e);
                    bool one_ratio = true;
                    for (int k = 1; k < rounds; ++k)
                        one_ratio = one_ratio && b[k] / a[k] == b[0] / a[0];
                    shared += one_ratio;
                }
                const double rate = static_cast<double>(false_verdicts) / comparisons;
                char line[160];
                std::snprintf(line, sizeof line, "| %d (%.3f ms) | %.2f %% | %d | %.4f | %.3f |\n",
                              calls, 1.0 / calls, spread * 100, rounds, rate,
                              static_cast<double>(shared) / comparisons);
                table += line;
                // 4000 comparisons: a rate of 0.05 draws up to 0.06 (three sds of 0.0034).
                EXPECT_LE(rate, 0.06);
            }
        }
    }
    std::printf("%s", table.c_str());
    // The same rounds judged at every look from round 3 to 12, stopping at the first that calls
    // them faster or slower: each look tests at 0.5 %, which an infinite t statistic passes.
    const LookPlan plan{3, default_max_rounds};
    for (double spread : {0.0015, 0.005}) {
        SCOPED_TRACE("looks, robust sd " + std::to_string(spread));
        int false_verdicts = 0;
        for (int c = 0; c < comparisons; ++c) {
            const double level = 24.0 + 2.0 * d.uniform();
            std::vector<double> a, b;
            for (int round = 1; round <= plan.max_rounds; ++round) {
                a.push_back(printed_per_call(
                    d, level * std::exp(deviation(d, Noise::normal, spread)), 2));
                b.push_back(printed_per_call(
                    d, level * std::exp(deviation(d, Noise::normal, spread)), 2));
                if (round < plan.first_round) continue;
                RatioEstimate e = estimate_paired_ratio(a, b, false);
                decide_at_look(e, false, plan.looks());
                if (decided(e)) {
                    ++false_verdicts;
                    break;
                }
                if (e.verdict == Verdict::equivalent) break;
            }
        }
        const double rate = static_cast<double>(false_verdicts) / comparisons;
        std::printf("2 calls (0.500 ms), robust sd %.2f %%, %d looks (rounds %d-%d): %.4f\n",
                    spread * 100, plan.looks(), plan.first_round, plan.max_rounds, rate);
        EXPECT_LE(rate, 0.05);
    }
}

// Identical builds compared at every round from the first look to the last, stopping at the
// first look that calls one faster or slower: a plain test at each look calls a false difference
// far more often than its level, the plan's level per look keeps the whole run of looks within
// it. Both see the same rounds; the numbers are printed for the README.
TEST(StoppingWhenDecided, TheLooksPlanKeepsFalseVerdictsOfIdenticalBuildsWithinTheLevel) {
    const LookPlan plan{5, default_max_rounds};
    Draws d(20270103);
    const int comparisons = 4000;
    int plain_false = 0, planned_false = 0, planned_equivalent = 0;
    for (int c = 0; c < comparisons; ++c) {
        std::vector<double> a, b;
        bool plain = false, planned = false, same = false;
        for (int round = 1; round <= plan.max_rounds; ++round) {
            a.push_back(std::exp(0.02 * d.normal()));
            b.push_back(std::exp(0.02 * d.normal()));
            if (round < plan.first_round) continue;
            RatioEstimate e = estimate_paired_ratio(a, b, true, 1.0);
            RatioEstimate at_look = e;
            decide_at_look(at_look, true, plan.looks());
            plain = plain || e.verdict == Verdict::faster || e.verdict == Verdict::slower;
            if (!planned && !same) {
                planned = at_look.verdict == Verdict::faster || at_look.verdict == Verdict::slower;
                same = at_look.verdict == Verdict::equivalent;
            }
        }
        plain_false += plain;
        planned_false += planned;
        planned_equivalent += same;
    }
    const double plain_rate = static_cast<double>(plain_false) / comparisons;
    const double planned_rate = static_cast<double>(planned_false) / comparisons;
    std::printf("A/A, %d looks (rounds %d-%d), robust sd 2 %%: a plain test at each look %.4f, "
                "the plan %.4f (equivalent %.4f)\n",
                plan.looks(), plan.first_round, plan.max_rounds, plain_rate, planned_rate,
                static_cast<double>(planned_equivalent) / comparisons);
    // 4000 comparisons: a sd of at most 0.0035 about either rate.
    EXPECT_LE(planned_rate, 0.05);
    EXPECT_GT(plain_rate, 0.08);
}

TEST(StoppingWhenDecided, ALookMultipliesThePsByTheLooksAtMostToOne) {
    struct Case {
        double p, same;
        int looks;
        Verdict verdict;
    } cases[] = {
        {0.004, 0.9, 8, Verdict::faster},               // 0.032 < 0.05
        {0.01, 0.9, 8, Verdict::no_clear_difference},   // 0.08
        {0.01, 0.9, 1, Verdict::faster},                // one look: the plain test
        {0.5, 0.005, 8, Verdict::equivalent},           // 0.04
        {0.5, 0.02, 8, Verdict::no_clear_difference},   // 0.16
    };
    for (const Case& k : cases) {
        RatioEstimate e;
        e.ratio = 1.03;
        e.low = 1.01;
        e.high = 1.05;
        e.p_value = k.p;
        e.equivalence_p = k.same;
        decide_at_look(e, true, k.looks);
        EXPECT_EQ(e.verdict, k.verdict) << k.p << " " << k.same << " " << k.looks;
        EXPECT_LE(*e.p_adjusted, 1.0);
    }
}
