/*
 * Turns one run of a program under callgrind into counts of executed instructions and calls, one
 * set for each span between entries of a boundary function. run_spanned first has objdump list the
 * program, which gives a map from address to mnemonic and call target. It then runs the program
 * under valgrind and reads the numbered dumps in order, looking up the address of each cost line
 * in that map. A failed objdump or callgrind run is reported in SpannedRun::error, so callers
 * check that before they use the spans.
 */
#include "listed_work.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* valgrind_path = "/usr/bin/valgrind";
constexpr const char* objdump_path = "/usr/bin/objdump";

struct Instruction {
    std::string mnemonic;
    std::string call_target;  // empty unless a direct call
};

// "  401136:\tcall   401030 <cos@plt>" -> address, mnemonic and target.
std::map<std::uint64_t, Instruction> disassemble(const std::string& program, std::string& error) {
    std::map<std::uint64_t, Instruction> instructions;
    const RunResult listing =
        run_program(objdump_path, {{"-d", "--no-show-raw-insn", "-C", program}, {}});
    if (listing.exit_status != 0) {
        error = "objdump failed on " + program + ": " + listing.err;
        return instructions;
    }
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        // A function heading such as "0000000000401136 <main>:" has no tab after its colon and
        // drops out here.
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const std::string address = line.substr(0, colon);
        const std::size_t first = address.find_first_not_of(' ');
        if (first == std::string::npos ||
            address.find_first_not_of("0123456789abcdef", first) != std::string::npos) {
            continue;
        }
        std::istringstream text(line.substr(colon + 2));
        Instruction instruction;
        text >> instruction.mnemonic;
        // A call, or a jump to the start of a function (a tail call).
        const bool is_call = instruction.mnemonic.rfind("call", 0) == 0;
        const bool is_jump = instruction.mnemonic.rfind("jmp", 0) == 0;
        const std::size_t open = line.find('<', colon);
        // The last '>' closes the target, since a demangled template name holds brackets of its
        // own.
        const std::size_t close = line.rfind('>');
        if ((is_call || is_jump) && open != std::string::npos && close != std::string::npos &&
            close > open) {
            std::string target = line.substr(open + 1, close - open - 1);
            // "cos@plt" becomes "cos", so a call through the linkage table counts under the
            // function's own name.
            target = target.substr(0, target.find('@'));
            // A jump to "main+0x20" lands inside a function and gets no target. For the others the
            // parameter list is cut off, so overloads of a function share one count.
            if (is_call || target.find('+') == std::string::npos) {
                instruction.call_target = target.substr(0, target.find_first_of("(+"));
            }
        }
        // Keys are numbers, not text: objdump prints 401136 and the dump 0x401136, and both parse
        // to the same key.
        instructions[std::stoull(address.substr(first), nullptr, 16)] = instruction;
    }
    return instructions;
}

// One callgrind dump written with --dump-instr=yes --compress-pos=no --dump-line=no and
// --skip-plt=no (else a stub's cost lands on the call instruction): a cost line
// is "0xADDRESS Ir"; the line after "calls=" holds a call's inclusive cost, not the
// instruction's own, and is skipped.
ExecutedWork read_dump(const std::string& path,
                       const std::map<std::uint64_t, Instruction>& instructions) {
    ExecutedWork work;
    std::ifstream dump(path);
    std::string line;
    // Set by a "calls=" line and cleared by the next cost line, which is dropped. Counting that
    // line would add the callee's whole cost to the calling instruction.
    bool inclusive_cost_next = false;
    while (std::getline(dump, line)) {
        if (line.rfind("calls=", 0) == 0) {
            inclusive_cost_next = true;
            continue;
        }
        if (line.rfind("0x", 0) != 0) continue;
        if (inclusive_cost_next) {
            inclusive_cost_next = false;
            continue;
        }
        std::istringstream fields(line);
        std::string address;
        std::uint64_t executions = 0;
        fields >> address >> executions;
        const auto found = instructions.find(std::stoull(address, nullptr, 16));
        if (found == instructions.end()) continue;  // in a shared library
        // An address can have several cost lines in one dump, so the counts add up.
        work.mnemonics[found->second.mnemonic] += executions;
        if (!found->second.call_target.empty()) work.calls[found->second.call_target] += executions;
    }
    return work;
}

// A name that never ran adds nothing; a name given twice is counted twice.
std::uint64_t sum_of(const std::map<std::string, std::uint64_t>& counts,
                     const std::vector<std::string>& names) {
    std::uint64_t total = 0;
    for (const std::string& name : names) {
        const auto found = counts.find(name);
        if (found != counts.end()) total += found->second;
    }
    return total;
}

}  // namespace

// Each name counts in its VEX-encoded form too (mulss and vmulss).
std::uint64_t ExecutedWork::of(const std::vector<std::string>& mnemonic_names) const {
    // {"mulss"} is looked up as mulss and vmulss. Pass the plain form only: naming both would
    // count vmulss twice.
    std::vector<std::string> names = mnemonic_names;
    for (const std::string& name : mnemonic_names) names.push_back("v" + name);
    return sum_of(mnemonics, names);
}

std::uint64_t ExecutedWork::calls_to(const std::vector<std::string>& function_names) const {
    return sum_of(calls, function_names);
}

SpannedRun run_spanned(const std::string& program, const RunOptions& options,
                       const std::string& boundary) {
    SpannedRun result;
    const auto instructions = disassemble(program, result.error);
    if (!result.error.empty()) return result;

    const std::string folder = make_temp_folder();
    const std::string out_file = folder + "/callgrind.out";
    // Input, environment, folder and limit carry over to valgrind, and through it to the program.
    // With a folder set, program should be an absolute path, because objdump runs in the test's
    // own folder and valgrind in the given one.
    RunOptions under_callgrind = options;
    under_callgrind.args = {
        "--tool=callgrind",          "--skip-plt=no",         "--callgrind-out-file=" + out_file,
        "--dump-before=" + boundary, "--dump-instr=yes",      "--dump-line=no",
        "--compress-pos=no",         "--compress-strings=no", program};
    under_callgrind.args.insert(under_callgrind.args.end(), options.args.begin(),
                                options.args.end());
    const RunResult run = run_program(valgrind_path, under_callgrind);
    // Valgrind passes on the program's own exit status, so a program that ends with a nonzero
    // status counts as a failed run too.
    if (run.exit_status != 0) {
        result.error = "the run under callgrind failed (status " + std::to_string(run.exit_status) +
                       "): " + run.err;
    } else {
        // Dumps callgrind.out.1, .2, ... at the boundary entries; callgrind.out at the end.
        for (int dump = 1;; ++dump) {
            const std::string path = out_file + "." + std::to_string(dump);
            // Three boundary entries give dumps 1 to 3 and so three spans. What runs after the
            // last entry goes to the unnumbered file, which is not read.
            if (!std::filesystem::exists(path)) break;
            result.spans.push_back(read_dump(path, instructions));
        }
        if (result.spans.empty()) result.error = "callgrind wrote no dump at " + boundary;
    }
    std::filesystem::remove_all(folder);
    return result;
}

// Converting before subtracting lets the result go negative where unsigned arithmetic would wrap:
// 3 and 5 over 2 units give -1. units must not be zero.
double per_unit(std::uint64_t later, std::uint64_t earlier, double units) {
    return (static_cast<double>(later) - static_cast<double>(earlier)) / units;
}
