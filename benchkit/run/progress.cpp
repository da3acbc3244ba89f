/*
 * Shows the progress of a run as one status line, redrawn in place on a terminal and written as
 * plain lines elsewhere, and works out from whetbench's growing output how long that program has
 * left. A status line is opened by begin, redrawn by update and closed by end; the last two reuse
 * the text that begin stored. The watch is fed through observe, which cuts the output into lines,
 * and take_line turns those into the state that seconds_left and phase read, so observe has to
 * come first.
 */
#include "run/progress.h"

#include <re2/re2.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "util/util.h"

namespace benchkit {

namespace {

// A terminal that redraws a line: TERM=dumb has no erase-line sequence, so it gets plain lines.
bool redrawing_terminal(std::FILE* stream) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string(term) == "dumb") return false;
    return isatty(fileno(stream)) == 1;
}

}  // namespace

// When disabled, the && stops before the stream is queried, and terminal_ stays false.
StatusLine::StatusLine(std::FILE* stream, bool enabled)
    : stream_(stream), enabled_(enabled), terminal_(enabled && redrawing_terminal(stream)) {}

std::string StatusLine::format_seconds(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 before
    // lround sees it.
    if (!(seconds >= 0)) seconds = 0;
    // Rounding comes before the split into minutes: 59.6 becomes 60 and prints as "1 min 00 s",
    // not "60 s".
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 60) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld s", total);
    }
    return text;
}

void StatusLine::begin(const std::string& what_given) {
    if (!enabled_) return;
    // Text from a program's output never reaches the terminal as an escape sequence.
    const std::string what = printable(what_given);
    what_ = what;
    if (terminal_) {
        std::fprintf(stream_, "\r\033[K%s ...", what.c_str());
        line_open_ = true;
    } else {
        std::fprintf(stream_, "benchkit: %s ...\n", what.c_str());
    }
    // On a terminal the text has no newline yet, so without the flush it could sit in the buffer.
    std::fflush(stream_);
}

void StatusLine::update(double elapsed, std::optional<double> left, const std::string& phase) {
    if (!enabled_ || !terminal_) return;
    std::string text =
        what_ + (phase.empty() ? "" : ", " + printable(phase)) + ": " + format_seconds(elapsed);
    if (left) text += ", about " + format_seconds(*left) + " left";
    // With 10 s left here and 50 s after it, this adds "; the run about 1 min 00 s left"; "at
    // least" replaces "about" when part of the later time is unknown.
    if (left && after_ && *after_ > 0) {
        text += "; the run " + std::string(after_complete_ ? "about " : "at least ") +
                format_seconds(*left + *after_) + " left";
    }
    std::fprintf(stream_, "\r\033[K%s", text.c_str());
    std::fflush(stream_);
    line_open_ = true;
}

void StatusLine::end(const std::string& result_given) {
    if (!enabled_) return;
    const std::string result = printable(result_given);
    if (terminal_) {
        std::fprintf(stream_, "\r\033[K%s: %s\n", what_.c_str(), result.c_str());
    } else {
        std::fprintf(stream_, "benchkit: %s: %s\n", what_.c_str(), result.c_str());
    }
    std::fflush(stream_);
    line_open_ = false;
}

void StatusLine::set_time_after(double seconds, bool complete) {
    after_ = seconds;
    after_complete_ = complete;
}

void StatusLine::note(const std::string& text_given) {
    if (!enabled_) return;
    const std::string text = printable(text_given);
    // Clears the open status line so the note doesn't run into it; the next update draws it again
    // from what_.
    if (line_open_) std::fprintf(stream_, "\r\033[K");
    std::fprintf(stream_, "benchkit: %s\n", text.c_str());
    std::fflush(stream_);
    line_open_ = false;
}

void WhetbenchWatch::observe(double elapsed, const std::string& out) {
    // The caller passes the whole output so far, and parsed_ is how much of it was already read.
    if (parsed_ > out.size()) return;
    // Lines are looked at once each; a line longer than any of whetbench's is skipped unread,
    // so that one endless line costs neither memory nor time.
    constexpr std::size_t longest_line = 4096;
    for (std::size_t at = parsed_; at < out.size();) {
        const std::size_t newline = out.find('\n', at);
        const std::size_t end = newline == std::string::npos ? out.size() : newline;
        // One character over the limit is enough to trigger the skip below without copying the
        // rest.
        if (!skipping_) partial_.append(out, at, std::min(end - at, longest_line + 1));
        if (partial_.size() > longest_line) {
            partial_.clear();
            skipping_ = true;
        }
        // An unfinished line waits in partial_: "Cali" now and "brate" with its newline in the
        // next call are taken as one line.
        if (newline == std::string::npos) break;
        if (!skipping_) take_line(partial_, elapsed);
        partial_.clear();
        skipping_ = false;
        at = newline + 1;
    }
    parsed_ = out.size();
}

void WhetbenchWatch::take_line(const std::string& line, double elapsed) {
    static const RE2 calibration(
        R"( *([0-9]+(?:\.[0-9]*)?) Seconds +([0-9]{1,15})   Passes \(x 100\))");
    static const RE2 use(R"(Use (-?[0-9]{1,15})  passes \(x 100\))");
    double seconds = 0;
    long long passes = 0;
    if (line == "Calibrate") {
        calibrate_seen_at_ = elapsed;
    } else if (RE2::FullMatch(line, calibration, &seconds, &passes)) {
        attempts_.push_back({elapsed, seconds, passes});
    } else if (RE2::FullMatch(line, use, &passes)) {
        use_seen_at_ = elapsed;
        measured_passes_ = passes;
    } else if (use_seen_at_ && line.size() > 3 && line[0] == 'N' && line[1] >= '1' &&
               line[1] <= '8' && line[2] == ' ') {
        ++sections_done_;
    } else if (line.rfind("MWIPS", 0) == 0) {
        finished_ = true;
    }
}

// Wall time of the last attempt divided by its passes. With attempts seen at 1.0 s and 2.5 s, the
// last of 25 passes, that is 1.5 / 25 = 0.06 s.
std::optional<double> WhetbenchWatch::wall_per_pass() const {
    if (attempts_.empty()) return std::nullopt;
    const Attempt& last = attempts_.back();
    const double began = attempts_.size() >= 2 ? attempts_[attempts_.size() - 2].seen_at
                                               : calibrate_seen_at_.value_or(0);
    // Two lines read in the same call carry the same time, which gives no rate.
    if (last.passes <= 0 || last.seen_at <= began) return std::nullopt;
    return (last.seen_at - began) / static_cast<double>(last.passes);
}

std::optional<double> WhetbenchWatch::seconds_left(double elapsed) const {
    if (finished_) return 0.0;
    auto per_pass = wall_per_pass();
    if (use_seen_at_) {
        if (!per_pass) return std::nullopt;
        double left = *per_pass * static_cast<double>(measured_passes_) - (elapsed - *use_seen_at_);
        return left > 0 ? left : 0.0;
    }
    if (attempts_.empty() || !per_pass) return std::nullopt;
    // Calibrating: the attempt under way has five times the passes of the last one.
    const Attempt& last = attempts_.back();
    const long long next_passes = last.passes * 5;
    double left = *per_pass * static_cast<double>(next_passes) - (elapsed - last.seen_at);
    // Clamped before the measured run is added, so an overdue attempt doesn't eat into that share.
    if (left < 0) left = 0;
    // When its section time will pass 2 s it is the last attempt: the measured run follows.
    if (last.section_seconds * 5 > 2.0 && last.section_seconds > 0) {
        // After 25 passes in 0.5 s, the next attempt has 125 passes in about 2.5 s, so the
        // measured run is put at 100 * 125 / 2.5 = 5000 passes.
        const double measured =
            100.0 * static_cast<double>(next_passes) / (last.section_seconds * 5);
        left += *per_pass * measured;
    }
    return left;
}

std::string WhetbenchWatch::phase() const {
    if (finished_) return "done";
    if (use_seen_at_) {
        return "measured run, " + std::to_string(sections_done_) + " of 8 sections";
    }
    // Only finished attempts are stored, so the one under way is one more.
    return "calibrating, attempt " + std::to_string(attempts_.size() + 1);
}

}  // namespace benchkit
