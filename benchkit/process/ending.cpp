// How a run ended, in words and as results.json records it.
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "process/process.h"

namespace benchkit {
namespace {

using nlohmann::json;

// Seconds as a JSON number; null where there is no finite figure.
json seconds_json(double seconds) { return std::isfinite(seconds) ? json(seconds) : json(); }

}  // namespace

// The order of the tests matters: a run that never started has no ending to describe, and a
// timeout is told as such, whatever signal or status came with it. The words have no subject, so
// callers put one in front.
std::string describe_ending(const ProcessResult& result) {
    if (!result.started) return "could not be started: " + result.start_error;
    if (result.timed_out) return "ran longer than its time limit and was stopped";
    std::string how;
    if (result.signal != 0) {
        how = "killed by signal " + std::to_string(result.signal) + " (" +
              strsignal(result.signal) + ")";
    } else {
        how = "ended with status " + std::to_string(result.exit_status);
    }
    if (!result.launcher_said.empty()) how += " (" + result.launcher_said + ")";
    if (result.interrupted_by != 0) {
        // The ending found so far moves into brackets: "was stopped because benchkit received
        // SIGINT (killed by signal 2 (Interrupt))".
        how = "was stopped because benchkit received " + signal_name(result.interrupted_by) +
              " (" + how + ")";
    }
    return how;
}

// sigabbrev_np gives "INT" for 2, but null for a number it does not know, so only a valid signal
// may be passed.
std::string signal_name(int signal) { return std::string("SIG") + sigabbrev_np(signal); }

// The shapes build on each other: ending, then run, then full, each returning once its fields are
// in.
json process_json(const ProcessResult& r, ProcessJson shape) {
    json record = {
        {"exit_status", r.started && r.signal == 0 ? json(r.exit_status) : json()},
        {"wall_seconds", seconds_json(r.wall_seconds)},
    };
    if (shape == ProcessJson::ending) return record;
    record["started"] = r.started;
    record["start_error"] = r.start_error;
    record["signal"] = r.signal != 0 ? json(r.signal) : json();
    record["timed_out"] = r.timed_out;
    record["cpu_seconds"] = seconds_json(r.cpu_seconds);
    if (shape == ProcessJson::run) return record;
    record["file_error"] = r.file_error;
    record["interrupted_by"] = r.interrupted_by != 0 ? json(r.interrupted_by) : json();
    return record;
}

json process_json(const CopyResult& copy) {
    json record = process_json(copy.process, ProcessJson::full);
    record["cpu"] = copy.cpu;
    // Null for a copy that never started, so the default 0 is not taken for a start at the very
    // moment of release.
    record["started_seconds"] = copy.process.started ? seconds_json(copy.started_seconds) : json();
    record["ended_seconds"] = seconds_json(copy.ended_seconds);
    return record;
}

}  // namespace benchkit
