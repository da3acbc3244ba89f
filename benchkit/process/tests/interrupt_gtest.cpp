// What benchkit passes on when it is interrupted while a program, or every copy, runs: stand-ins
// that write down the signal they get. Each case runs in a fresh process of its own, since an
// interrupt, once noted, stays.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "allowed_cpus.h"
#include "process/process.h"
#include "scratch_folder.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using steady = std::chrono::steady_clock;

// Runs `work` in a child of the test process and returns the text it gave back.
std::string in_a_fresh_process(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string text = work();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return text;
}

struct Case {
    const char* what;
    int signal;
    bool ignored;  // by the stand-in, which then ends only by SIGKILL
    double grace_seconds;
};

const Case cases[] = {
    {"SIGTERM, as a CI cancel sends it", SIGTERM, false, 20},
    {"SIGINT, as Ctrl-C sends it", SIGINT, false, 20},
    {"SIGHUP, as a closed terminal sends it", SIGHUP, false, 20},
    // More than 5 s, so that a grace other than the one given shows.
    {"SIGTERM to a program that ignores it", SIGTERM, true, 6},
};

// The stand-in says it is ready once its traps are set, then waits; the signal it gets goes to
// the file `got` in its folder. It waits in short sleeps, since the shell runs a trap only once
// the command in the foreground has ended, and a sleep started just after the signal came would
// not have got it.
ProcessCommand stand_in(const Case& c, const fs::path& folder) {
    ProcessCommand command;
    command.executable = "/bin/sh";
    const std::string traps =
        c.ignored ? "trap '' TERM INT HUP"
                  : R"(for s in TERM INT HUP; do trap "echo $s > got; exit 0" $s; done)";
    command.arguments = {"-c", traps + "\necho ready\nwhile :; do sleep 0.1; done"};
    command.working_directory = folder;
    fs::create_directories(folder);
    return command;
}

json child_record(const ProcessResult& r, const fs::path& folder) {
    const fs::path got = folder / "got";
    return {{"process", process_json(r, ProcessJson::full)},
            {"ending", describe_ending(r)},
            {"got", fs::exists(got) ? read_test_file(got) : ""}};
}

std::string seen_text(const std::optional<steady::time_point>& interrupted, const json& children) {
    const double after =
        interrupted ? std::chrono::duration<double>(steady::now() - *interrupted).count() : -1;
    return json{{"after_interrupt_seconds", after}, {"children", children}}.dump();
}

// Each child got the signal benchkit received, not SIGKILL, and ended by it well before the
// grace; a child that ignores it is killed, and no sooner than the grace given.
void expect_passed_on(const Case& c, const std::string& text, std::size_t children) {
    const json seen = json::parse(text, nullptr, false);
    ASSERT_FALSE(seen.is_discarded()) << text;
    ASSERT_EQ(seen["children"].size(), children) << text;
    const std::string name = sigabbrev_np(c.signal);
    for (const auto& child : seen["children"]) {
        SCOPED_TRACE(child.dump());
        EXPECT_EQ(child["process"]["interrupted_by"], c.signal);
        EXPECT_NE(child["ending"].get<std::string>().find("benchkit received SIG" + name),
                  std::string::npos);
        if (c.ignored) {
            EXPECT_EQ(child["process"]["signal"], SIGKILL);
        } else {
            EXPECT_EQ(child["got"], name + "\n");
            EXPECT_TRUE(child["process"]["signal"].is_null());
            EXPECT_EQ(child["process"]["exit_status"], 0);
        }
    }
    const double after = seen["after_interrupt_seconds"];
    EXPECT_GE(after, 0) << "never interrupted";
    if (c.ignored) {
        EXPECT_GE(after, c.grace_seconds);
    } else {
        EXPECT_LT(after, c.grace_seconds / 2);
    }
}

class InterruptPassedOn : public ScratchFolder {
   protected:
    InterruptPassedOn() : ScratchFolder("benchkit_interrupt") {}
};

}  // namespace

TEST_F(InterruptPassedOn, ToTheProgramThatRuns) {
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("case-" + std::to_string(++k));
        const std::string seen = in_a_fresh_process([&] {
            catch_interrupts(c.grace_seconds);
            std::optional<steady::time_point> interrupted;
            const ProcessResult r =
                run_process(stand_in(c, folder), [&](double, const std::string& out) {
                    if (interrupted || out != "ready\n") return;
                    interrupted = steady::now();
                    std::raise(c.signal);
                });
            return seen_text(interrupted, json::array({child_record(r, folder)}));
        });
        expect_passed_on(c, seen, 1);
    }
}

TEST_F(InterruptPassedOn, ToEveryCopy) {
    const std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    const std::size_t n = 3;
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("case-" + std::to_string(++k));
        std::vector<CopyCommand> copies;
        for (std::size_t i = 0; i < n; ++i) {
            const fs::path copy_folder = folder / ("copy-" + std::to_string(i + 1));
            copies.push_back({stand_in(c, copy_folder), cpus[i % cpus.size()]});
        }
        const std::string seen = in_a_fresh_process([&] {
            catch_interrupts(c.grace_seconds);
            std::optional<steady::time_point> interrupted;
            const auto results =
                run_copies(copies, [&](double, const std::vector<CopyResult>& now) {
                    bool all_ready = true;
                    for (const auto& r : now) all_ready &= r.process.out == "ready\n";
                    if (interrupted || !all_ready) return;
                    interrupted = steady::now();
                    std::raise(c.signal);
                });
            json children = json::array();
            for (std::size_t i = 0; i < n; ++i)
                children.push_back(
                    child_record(results[i].process, copies[i].command.working_directory));
            return seen_text(interrupted, children);
        });
        expect_passed_on(c, seen, n);
    }
}
