/*
 * Reads the numbered dumps of a counted run and turns them into figures per unit of work.
 * read_spans walks the dumps in order, takes each one's header through read_dump and keeps the
 * totals of those that hold timed work. counted_measures then looks up the columns of each kind of
 * event by name, sums them over the spans a piece of work claims and divides by its units. The
 * order of the spans matters, because a CountedWork refers to them by index.
 */
#include <algorithm>
#include <fstream>
#include <sstream>

#include "counting/counting.h"

namespace benchkit {

namespace {

// One dump's header: its events ("events: Ir D1mr …"), the caches it simulated and its total
// ("summary: 6000003 …"; "totals:" in some versions).
struct Dump {
    // Tells a missing file, which ends the walk in read_spans, from a file without an events line,
    // which is an error there.
    bool found = false;
    std::vector<std::string> events;
    std::vector<std::uint64_t> totals;
    std::vector<std::string> caches;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string w; in >> w;) list.push_back(w);
    return list;
}

Dump read_dump(const std::string& path) {
    Dump dump;
    std::ifstream in(path);
    if (!in) return dump;
    dump.found = true;
    bool have_summary = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("events:", 0) == 0) {
            dump.events = words(line.substr(7));
        } else if (line.rfind("desc: ", 0) == 0 && line.find(" cache: ") != std::string::npos) {
            // Without the simulation callgrind still names the caches, with nothing after.
            if (line.size() > line.find(" cache: ") + 8) dump.caches.push_back(line.substr(6));
        } else if ((line.rfind("summary:", 0) == 0 ||
                    (!have_summary && line.rfind("totals:", 0) == 0))) {
            // A summary line wins over a totals line in either order: it replaces totals already
            // read, and once it is seen later totals lines are skipped.
            have_summary = line.rfind("summary:", 0) == 0;
            dump.totals.clear();
            for (const std::string& w : words(line.substr(line.find(':') + 1)))
                dump.totals.push_back(std::stoull(w));
        }
    }
    return dump;
}

}  // namespace

Spans read_spans(const std::string& dump_file) {
    Spans spans;
    // Dump 1 runs from the start to the first reading's call, 2 is that reading, 3 the span to
    // the next call, and so on: the spans are the odd dumps from 3 on.
    for (int n = 1;; ++n) {
        const std::string path = dump_file + "." + std::to_string(n);
        Dump dump = read_dump(path);
        if (!dump.found) break;
        // More counts than events cannot be matched to columns, so the whole read fails; fewer are
        // filled up with zeros below.
        if (dump.events.empty() || dump.totals.size() > dump.events.size()) {
            spans.error = "cannot read the counts of " + path;
            return spans;
        }
        dump.totals.resize(dump.events.size(), 0);  // trailing zero counts may be left out
        // The first dump names the columns for all spans, including dumps 1 and 2, whose counts
        // are dropped.
        if (spans.events.empty()) {
            spans.events = dump.events;
            spans.caches = dump.caches;
        }
        // Of dumps 1 to 6, dumps 3 and 5 are kept, as costs[0] and costs[1].
        if (n >= 3 && n % 2 == 1) spans.costs.push_back(dump.totals);
    }
    if (spans.events.empty()) spans.error = "callgrind wrote no dump at " + dump_file + ".1";
    return spans;
}

namespace {

struct CountedEvent {
    std::string suffix, unit;
    std::vector<std::string> events;  // summed
};

// The order here is the order of the measures: all works' instructions come first, then all their
// first-level misses, and so on.
const std::vector<CountedEvent>& counted_events() {
    static const std::vector<CountedEvent> list = {
        {"instructions", "instructions", {"Ir"}},
        {"d1_misses", "misses", {"D1mr", "D1mw"}},
        {"ll_misses", "misses", {"ILmr", "DLmr", "DLmw"}},
        {"mispredicts", "mispredicted branches", {"Bcm", "Bim"}},
    };
    return list;
}

}  // namespace

std::vector<Measure> counted_measures(const std::vector<CountedWork>& work, const Spans& spans) {
    std::vector<Measure> measures;
    for (const CountedEvent& counted : counted_events()) {
        std::vector<std::size_t> columns;
        for (const std::string& event : counted.events) {
            const auto it = std::find(spans.events.begin(), spans.events.end(), event);
            // An event the run did not record is left out of the sum; one recorded event of the
            // group is enough for a figure.
            if (it != spans.events.end()) columns.push_back(it - spans.events.begin());
        }
        if (columns.empty()) continue;  // not simulated
        for (const CountedWork& w : work) {
            const std::string name =
                w.figure.empty() ? counted.suffix : w.figure + "." + counted.suffix;
            std::uint64_t total = 0;
            bool inside = true;
            for (std::size_t span : w.spans) {
                // An index past the last span makes the whole figure unknown, since a sum over the
                // remaining spans would look like a valid but smaller count.
                if (span >= spans.costs.size()) {
                    inside = false;
                    break;
                }
                // With events Ir, D1mr, D1mw, spans {1000, 10, 5} and {3000, 20, 10} and 100
                // units, d1_misses sums columns 1 and 2 to 45 and gives 0.45.
                for (std::size_t column : columns) total += spans.costs[span][column];
            }
            // The test on units also keeps the division below from a zero divisor.
            if (!inside || w.units <= 0) {
                measures.push_back(unknown(name, counted.unit, "no span of its work was counted"));
                continue;
            }
            Measure m = known(name, counted.unit, static_cast<double>(total) / w.units);
            m.decimals = 3;
            measures.push_back(m);
        }
    }
    return measures;
}

}  // namespace benchkit
