/*
 * Each clock function here returns the next number of a script kept under its name in one shared
 * map. All of them go through read(), which at a name's first use fills the script from the
 * environment unless fake_clock_script has already set it, counts the read and moves on one
 * reading. Setting a script replaces the whole entry, so its position and count start again from
 * zero.
 */
#include "fake_clocks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clocks.h"
#include "fake_clock_gate.h"

namespace {

struct Script {
    std::vector<std::int64_t> readings;
    std::vector<bool> held;  // per reading: the gate holds the program there
    // Stops at the last index, which makes the last reading repeat: 0,1999 is read as 0, 1999,
    // 1999.
    std::size_t next = 0;
    int reads = 0;
    bool loaded = false;
};

std::map<std::string, Script>& scripts() {
    static std::map<std::string, Script> all;
    return all;
}

// Text "0,w2000" gives readings 0 and 2000 with held false and true. Whatever follows a number,
// unless it is a comma, ends the script.
void load_from_environment(const std::string& name, Script& script) {
    script.loaded = true;
    const char* text = std::getenv(("FAKE_CLOCK_" + name).c_str());
    while (text != nullptr && *text != '\0') {
        const bool held = *text == 'w';
        if (held) ++text;
        char* end = nullptr;
        script.readings.push_back(std::strtoll(text, &end, 0));
        script.held.push_back(held);
        text = (*end == ',') ? end + 1 : nullptr;
    }
}

std::int64_t read(const char* name, std::int64_t unscripted) {
    Script& script = scripts()[name];
    if (!script.loaded) load_from_environment(name, script);
    ++script.reads;
    if (script.readings.empty()) return unscripted;
    const std::size_t at = script.next;
    if (script.next + 1 < script.readings.size()) ++script.next;
    // Scripts from fake_clock_script leave held empty, hence the size check before indexing.
    if (at < script.held.size() && script.held[at]) {
        script.held[at] = false;  // once: the last reading repeats without holding again
        wait_at_gate();
    }
    return script.readings[at];
}

}  // namespace

void fake_clock_script(const char* name, std::initializer_list<std::int64_t> readings) {
    Script& script = scripts()[name];
    script = Script{};
    script.readings.assign(readings);
    // Keeps the environment's readings from being added, even when the given list is empty and the
    // clock falls back to its unscripted value.
    script.loaded = true;
}

int fake_clock_reads(const char* name) { return scripts()[name].reads; }

std::int64_t process_clock_ticks() { return read("PROCESS_TICKS", 0); }
std::int64_t process_clock_ticks_per_second() { return read("PROCESS_TICKS_PER_SECOND", 1000); }
std::uint32_t process_clock_ms() { return static_cast<std::uint32_t>(read("PROCESS_MS", 0)); }
std::uint32_t tick_counter_ms() { return static_cast<std::uint32_t>(read("TICK_MS", 0)); }
std::uint32_t system_time_ms() { return static_cast<std::uint32_t>(read("SYSTEM_MS", 0)); }
std::uint64_t perf_counter_ticks() { return static_cast<std::uint64_t>(read("PERF_TICKS", 0)); }
std::uint64_t perf_counter_frequency() {
    return static_cast<std::uint64_t>(read("PERF_FREQUENCY", 1000000000));
}
