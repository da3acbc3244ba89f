// --until-decided: the looks between rounds at how every build's headline figures stand against
// the first build's.
#include <algorithm>
#include <optional>

#include "matrix/steps.h"
#include "programs/programs.h"

namespace benchkit {
using nlohmann::json;

namespace {

// A build's headline figures against the first build's, each paired by round.
struct PairedFigures {
    std::vector<RatioEstimate> estimates;
    std::vector<std::string> names;  // "PRESET PROGRAM FIGURE"
    std::vector<bool> higher;        // higher is better
};

// The rounds both builds ran the figure in, as two samples.
void paired_samples(const HeadlineSamples& base, const HeadlineSamples& other,
                    std::vector<double>& x, std::vector<double>& y) {
    for (const auto& [r, value] : base.by_round) {
        auto at = other.by_round.find(r);
        if (at == other.by_round.end()) continue;
        x.push_back(value);
        y.push_back(at->second);
    }
}

PairedFigures pair_figures(const std::vector<HeadlineSamples>& base,
                           const std::vector<HeadlineSamples>& other, const std::string& preset,
                           double equivalence_percent) {
    PairedFigures paired;
    for (const HeadlineSamples& h : base) {
        auto it = std::find_if(other.begin(), other.end(), [&](const HeadlineSamples& o) {
            return o.program == h.program && o.figure == h.figure;
        });
        if (it == other.end()) continue;
        std::vector<double> x, y;
        paired_samples(h, *it, x, y);
        if (x.size() < 2) continue;  // a program that does not repeat gets no verdict
        const bool up = figure_direction(h.unit) != Direction::lower_is_better;
        paired.estimates.push_back(estimate_paired_ratio(x, y, up, equivalence_percent));
        paired.names.push_back(preset + " " + h.program + " " + h.figure);
        paired.higher.push_back(up);
    }
    return paired;
}

// Adjusted in the headline family (held to its share of half the rate, as beside other
// families) and tested at the plan's level per look: the figures still undecided appended to
// `undecided`, those decided for the first time to the record.
void decide_figures(PairedFigures& paired, int looks, int round, int look, RoundsRecord& record,
                    json& undecided) {
    std::vector<std::optional<double>> p, same;
    for (const auto& e : paired.estimates) {
        p.push_back(e.p_value);
        same.push_back(e.equivalence_p);
    }
    const auto q = benjamini_hochberg(p), q_same = benjamini_hochberg(same);
    const auto half = [](std::optional<double> v) {
        return v ? std::optional<double>(std::min(1.0, *v * 2)) : v;
    };
    for (std::size_t f = 0; f < paired.estimates.size(); ++f) {
        RatioEstimate& e = paired.estimates[f];
        const std::string& name = paired.names[f];
        e.p_adjusted = half(q[f]);
        e.equivalence_adjusted = half(q_same[f]);
        decide_at_look(e, paired.higher[f], looks);
        if (e.verdict != Verdict::faster && e.verdict != Verdict::slower &&
            e.verdict != Verdict::equivalent) {
            undecided.push_back(name);
            continue;
        }
        const bool known = std::any_of(record.decided.begin(), record.decided.end(),
                                       [&](const json& d) { return d["figure"] == name; });
        if (!known)
            record.decided.push_back({{"figure", name},
                                      {"verdict", verdict_text(e.verdict)},
                                      {"ratio", e.ratio ? json(*e.ratio) : json()},
                                      {"round", round},
                                      {"look", look}});
    }
}

}  // namespace

// Every build's headline figures against the first build's, paired by round, decided at the
// plan's level per look.
bool look_at_rounds(const MatrixSettings& s, const std::vector<Entry>& entries,
                    const std::vector<std::size_t>& active,
                    const std::vector<RunContextHandle>& sessions, int round, int look,
                    RoundsRecord& record, StatusLine& status) {
    const LookPlan& plan = *s.until_decided;
    json undecided = json::array();
    const auto base = run_headlines_by_round(*sessions[active[0]]);
    for (std::size_t k = 1; k < active.size(); ++k) {
        const std::size_t b = active[k];
        PairedFigures paired = pair_figures(base, run_headlines_by_round(*sessions[b]),
                                            entries[b].preset.name, s.equivalence_percent);
        decide_figures(paired, plan.looks(), round, look, record, undecided);
    }
    record.looks.push_back({{"round", round}, {"look", look}, {"undecided", undecided}});
    std::string left;
    for (const auto& u : undecided) left += (left.empty() ? "" : ", ") + u.get<std::string>();
    status.note("look " + std::to_string(look) + " of " + std::to_string(plan.looks()) +
                " (round " + std::to_string(round) + "): " +
                (left.empty() ? "every headline figure decided" : "undecided: " + left));
    return undecided.empty();
}

}  // namespace benchkit
