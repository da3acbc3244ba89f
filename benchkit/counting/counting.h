// Executed instructions instead of seconds: a program run once under Valgrind's callgrind, the
// collection cut at every call and return of the function that reads its clock, so that each
// span between two readings holds the timed work alone; the spans' counts divided by the units of
// work they did (programs/program.h, Counting) become figures that do not move with the load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/process.h"
#include "programs/programs.h"

namespace benchkit {

struct Valgrind {
    std::filesystem::path executable;
    std::string version;  // "3.19.0"
};

// valgrind as found on PATH and its version; empty with the reason in `error` when it is missing
// or does not answer --version.
std::optional<Valgrind> find_valgrind(std::string& error);

// The simulation besides the instruction count (--cache-sim): first-level data and last-level
// cache misses and mispredicted branches. The caches are the host's unless set, each as
// "size,associativity,line size" in bytes (callgrind's --D1, --LL and --I1).
struct CacheSimulation {
    bool on = false;
    std::string d1, ll, i1;
};

// Empty when valgrind takes the simulated caches that `cache` sets, else valgrind's reason
// ("Cache set count is not a power of two."): asked of valgrind itself on a program that does
// nothing, before any program runs.
std::string refused_cache_geometry(const Valgrind& valgrind, const CacheSimulation& cache);

// The callgrind options of a counted run (without the program and its arguments), its dumps at
// `dump_file`.N and Valgrind's own messages in `log_file`.
std::vector<std::string> callgrind_options(const Counting& counting, const CacheSimulation& cache,
                                           const std::string& dump_file,
                                           const std::string& log_file);

// What ran between the clock readings: per span, the count of each event (callgrind's names,
// "Ir", "D1mr", ...), and the simulated caches as callgrind described them.
struct Spans {
    std::vector<std::string> events;
    std::vector<std::vector<std::uint64_t>> costs;  // costs[span][event]
    std::vector<std::string> caches;                // "D1 cache: 32768 B, 64 B, 8-way associative"
    std::string error;                              // empty when the dumps could be read
};

// Reads `dump_file`.1, .2 … as callgrind wrote them at each call (before) and return (after) of
// the clock function, and keeps the spans from a return to the next call.
Spans read_spans(const std::string& dump_file);

// The figures per unit of work: "<figure>.instructions" (plain "instructions" for the whole
// work) and, with the cache simulation, ".d1_misses", ".ll_misses", ".mispredicts".
std::vector<Measure> counted_measures(const std::vector<CountedWork>& work, const Spans& spans);

}  // namespace benchkit
