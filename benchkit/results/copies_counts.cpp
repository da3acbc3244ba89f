/*
 * Turns the recorded runs at several copy counts into the points and titles that a scaling display
 * needs. headlines_of picks program and figure pairs, scaling_entry finds the pair's record within
 * one count, and point_of flattens that record. Lookups that find nothing give null, so a caller
 * must check the entry before handing it to point_of.
 */
#include "results/copies_counts.h"

#include "programs/programs.h"

namespace benchkit {

namespace {

// The count's record of a program, or null.
const RecordedCountProgram* program_at(const RecordedCount& count, const std::string& program) {
    const auto it = count.programs.find(program);
    return it == count.programs.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<CopiesHeadline> headlines_of(const std::vector<RecordedCount>& counts) {
    std::vector<CopiesHeadline> found;
    for (const auto& p : program_registry()) {
        if (p.headline) found.push_back({p.name, p.headline->figure, p.headline->chart_title});
    }
    // A second pass puts these figures after all the headline ones. The names offered to
    // copies_figures repeat when several counts hold the same figure.
    for (const auto& p : program_registry()) {
        if (!p.copies_figures) continue;
        std::vector<std::string> figures;
        for (const auto& count : counts) {
            if (const RecordedCountProgram* at = program_at(count, p.name)) {
                for (const auto& s : at->scaling) figures.push_back(s.figure);
            }
        }
        for (const auto& f : p.copies_figures(figures))
            found.push_back({p.name, f.figure, f.title});
    }
    return found;
}

// The pointer refers into count, so it must not outlive it.
const RecordedScaling* scaling_entry(const RecordedCount& count, const std::string& program,
                                     const std::string& figure) {
    const RecordedCountProgram* at = program_at(count, program);
    if (!at) return nullptr;
    for (const auto& s : at->scaling) {
        if (s.figure == figure) return &s;
    }
    return nullptr;
}

CopiesPoint point_of(const RecordedCount& count, const RecordedScaling& entry,
                     const std::string& program) {
    CopiesPoint p;
    p.copies = count.copies;
    p.aggregate = entry.aggregate;
    p.efficiency = entry.efficiency;
    p.spread = entry.spread;
    if (entry.slowest_copy) {
        p.slowest_copy = *entry.slowest_copy;
        const RecordedCountProgram* at = program_at(count, program);
        // slowest_copy counts from 1: a value of 2 reads copies[1]. A number outside the list, or
        // a copy with no cpu, leaves slowest_cpu at -1.
        if (at && p.slowest_copy >= 1 &&
            static_cast<std::size_t>(p.slowest_copy) <= at->copies.size())
            p.slowest_cpu = at->copies[p.slowest_copy - 1].cpu.value_or(-1);
    }
    return p;
}

}  // namespace benchkit
