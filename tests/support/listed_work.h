// What a program really executes, for the checks that a timed section's listed work is in the
// machine code: a run under callgrind, cut at every entry of a boundary function (the clock
// reader), and the executed instructions of each span, by mnemonic and by call target.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"

struct ExecutedWork {
    std::map<std::string, std::uint64_t> mnemonics;  // executions per instruction mnemonic
    // Executed calls, tail calls included, per target ("cos", "Map_Enum", ...).
    std::map<std::string, std::uint64_t> calls;

    // Executions of all the mnemonics named (e.g. {"mulss", "divss"}); calls when each name
    // is a call target.
    std::uint64_t of(const std::vector<std::string>& mnemonic_names) const;
    std::uint64_t calls_to(const std::vector<std::string>& function_names) const;
};

struct SpannedRun {
    // spans[i] is what ran between the i-th and the (i+1)-th entry of the boundary function;
    // spans[0] starts at the program's start.
    std::vector<ExecutedWork> spans;
    std::string error;  // empty when the run and its analysis worked
};

// Runs program under callgrind (valgrind must be installed). boundary is a callgrind function
// pattern, e.g. "what_time*".
SpannedRun run_spanned(const std::string& program, const RunOptions& options,
                       const std::string& boundary);

// (later - earlier) / units: the executions per unit of work between two runs that differ by
// `units` units of it.
double per_unit(std::uint64_t later, std::uint64_t earlier, double units);
