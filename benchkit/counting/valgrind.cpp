#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "counting/counting.h"

namespace benchkit {
namespace fs = std::filesystem;

std::optional<Valgrind> find_valgrind(std::string& error) {
    Valgrind found;
    found.executable = find_program("valgrind");
    if (found.executable.empty()) {
        error = "--instructions runs the programs under Valgrind, and there is no valgrind on "
                "PATH (install Debian's valgrind: ./kit deps, or apt-get install valgrind)";
        return std::nullopt;
    }
    ProcessCommand command;
    command.executable = found.executable;
    command.arguments = {"--version"};
    command.timeout_seconds = 60;
    const ProcessResult r = run_process(command);
    // "valgrind-3.19.0\n"
    const std::string prefix = "valgrind-";
    if (!r.exited_zero() || r.out.rfind(prefix, 0) != 0) {
        error = found.executable.string() + " --version did not answer \"valgrind-<version>\" (" +
                describe_ending(r) + ")";
        return std::nullopt;
    }
    found.version = r.out.substr(prefix.size(), r.out.find_first_of("\r\n") - prefix.size());
    return found;
}

std::string refused_cache_geometry(const Valgrind& valgrind, const CacheSimulation& cache) {
    if (cache.d1.empty() && cache.ll.empty() && cache.i1.empty()) return "";
    ProcessCommand command;
    command.executable = valgrind.executable;
    command.arguments = {"--tool=callgrind", "--cache-sim=yes", "--callgrind-out-file=/dev/null"};
    if (!cache.i1.empty()) command.arguments.push_back("--I1=" + cache.i1);
    if (!cache.d1.empty()) command.arguments.push_back("--D1=" + cache.d1);
    if (!cache.ll.empty()) command.arguments.push_back("--LL=" + cache.ll);
    command.arguments.push_back("/bin/true");
    command.timeout_seconds = 60;
    const ProcessResult r = run_process(command);
    if (r.exited_zero()) return "";
    // "valgrind: Cache set count is not a power of two.", then "Bad option", "Bad argument"
    // and where to find help: the first says why.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("valgrind: ", 0) == 0) return line.substr(10);
    }
    return describe_ending(r);
}

std::vector<std::string> callgrind_options(const Counting& counting, const CacheSimulation& cache,
                                           const std::string& dump_file,
                                           const std::string& log_file) {
    std::vector<std::string> options = {
        "--tool=callgrind",
        "--callgrind-out-file=" + dump_file,
        "--log-file=" + log_file,
        // A dump on entering the clock function and one on leaving it: the span from a return
        // to the next call is the timed work, the clock's own instructions stay out of it.
        "--dump-before=" + counting.clock_function,
        "--dump-after=" + counting.clock_function,
        "--dump-instr=no",
        "--dump-line=no",
        "--compress-strings=no",
    };
    // Both simulations go on together: counted_measures takes its miss figures from the one and
    // its mispredicts from the other.
    if (cache.on) {
        options.push_back("--cache-sim=yes");
        options.push_back("--branch-sim=yes");
        if (!cache.i1.empty()) options.push_back("--I1=" + cache.i1);
        if (!cache.d1.empty()) options.push_back("--D1=" + cache.d1);
        if (!cache.ll.empty()) options.push_back("--LL=" + cache.ll);
    }
    return options;
}

}  // namespace benchkit
