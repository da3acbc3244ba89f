// Progress shown while a program runs: one status line on standard error when it is a terminal,
// plain lines at the starts and ends otherwise.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

class StatusLine {
   public:
    explicit StatusLine(std::FILE* stream, bool enabled = true);
    // A step starts: "[2/4] dhrybench 37000000 runs".
    void begin(const std::string& what);
    // Updates the current line (terminal only): elapsed seconds and, when known, seconds left.
    void update(double elapsed, std::optional<double> left, const std::string& phase = "");
    // Ends the step with a closing text, e.g. "done in 5.2 s".
    void end(const std::string& result);
    // A line of its own (a note, a failure), also between steps.
    void note(const std::string& text);
    // The seconds the steps after this one are expected to take, and whether that is all of
    // them (else a lower bound): update() adds the whole run's time left to the step's.
    void set_time_after(double seconds, bool complete);

    static std::string format_seconds(double seconds);

   private:
    std::FILE* stream_;
    bool enabled_, terminal_;
    std::string what_;
    bool line_open_ = false;
    std::optional<double> after_;
    bool after_complete_ = true;
};

// Follows whetbench's standard output as it grows and estimates the time left: each calibration
// attempt runs five times the passes of the one before, so it takes about five times as long;
// the measured run takes the last attempt's time per pass times its pass count.
class WhetbenchWatch {
   public:
    void observe(double elapsed, const std::string& out_so_far);
    std::optional<double> seconds_left(double elapsed) const;
    std::string phase() const;

   private:
    struct Attempt {
        double seen_at;  // when its line appeared
        double section_seconds;
        long long passes;
    };
    std::optional<double> calibrate_seen_at_;
    std::vector<Attempt> attempts_;
    std::optional<double> use_seen_at_;
    long long measured_passes_ = 0;
    int sections_done_ = 0;
    bool finished_ = false;
    std::size_t parsed_ = 0;  // bytes of output already looked at
    std::string partial_;     // an unfinished last line
    bool skipping_ = false;   // the rest of an overlong line

    void take_line(const std::string& line, double elapsed);
    std::optional<double> wall_per_pass() const;
};

}  // namespace benchkit
