/*
 * Runs a program as a child process and collects its output and exit status, through two pipes or
 * through a pseudo-terminal. Both ways build the arguments and environment with prepare before the
 * fork and replace the child with become. The parent reads the output before it calls wait_for,
 * because a child facing a full pipe would block and not exit.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Drops the locale and the test switches, so that the caller's shell does not change the result,
// and each name set in the options, so that the given value replaces the inherited one.
bool inherited(const std::string& entry, const RunOptions& options) {
    const std::string name = name_of(entry);
    if (name == "LANG" || starts_with(name, "LC_") || starts_with(name, "FAKE_CLOCK_") ||
        starts_with(name, "SORTBENCH_"))
        return false;
    for (const std::string& given : options.environment) {
        if (name_of(given) == name) return false;
    }
    return true;
}

// Everything the child needs, built before fork so that the child only calls what is safe
// between fork and exec.
struct Launch {
    std::vector<std::string> argument_texts;
    std::vector<std::string> environment_texts;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

void prepare(Launch& launch, const std::string& path, const RunOptions& options) {
    launch.argument_texts.push_back(path);
    for (const std::string& arg : options.args) launch.argument_texts.push_back(arg);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (inherited(*entry, options)) launch.environment_texts.emplace_back(*entry);
    }
    for (const std::string& entry : options.environment) launch.environment_texts.push_back(entry);
    // Pointers are taken only after the last text has been added: a growing vector moves its
    // strings, and pointers into short ones would dangle.
    for (std::string& text : launch.argument_texts) launch.argv.push_back(text.data());
    launch.argv.push_back(nullptr);
    for (std::string& text : launch.environment_texts) launch.envp.push_back(text.data());
    launch.envp.push_back(nullptr);
}

[[noreturn]] void become(const Launch& launch, const RunOptions& options) {
    if (options.address_space_limit != 0) {
        // Set in the child, so the limit binds the program and not the test process.
        const rlimit limit{options.address_space_limit, options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    execve(launch.argv[0], launch.argv.data(), launch.envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
}

int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program ended by signal 6 gives 134, as a shell would report it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads both descriptors until each reports its end (a terminal's master side reports EIO once
// the program has closed the terminal).
void read_to_end(int first, std::string& first_text, int second, std::string& second_text) {
    // Both ends are polled together: reading one to its end first could leave the program blocked
    // on the other, full pipe.
    pollfd ends[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    std::string* texts[2] = {&first_text, &second_text};
    int open_ends = (second >= 0) ? 2 : 1;
    // poll ignores a negative descriptor, so an absent or finished end needs no separate case.
    if (second < 0) ends[1].fd = -1;
    char chunk[65536];
    while (open_ends > 0) {
        if (poll(ends, 2, 10000) <= 0) break;  // a stuck program fails its test, not the run
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up too, since the read is what reports the end.
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
}

}  // namespace

RunResult run_program(const std::string& path, const RunOptions& options) {
    Launch launch;
    prepare(launch, path, options);
    RunResult result;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        become(launch, options);
    }
    // The parent's copies of the write ends must go before reading, or the pipes would never
    // report their end.
    close(out[1]);
    close(err[1]);
    read_to_end(out[0], result.out, err[0], result.err);
    close(out[0]);
    close(err[0]);
    result.exit_status = wait_for(child);
    return result;
}

// The child's three standard streams are one terminal here, so output and error text arrive mixed
// in result.terminal.
RunResult run_in_terminal(const std::string& path, const RunOptions& options) {
    Launch launch;
    prepare(launch, path, options);
    RunResult result;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return result;
    if (child == 0) become(launch, options);
    std::string unused;
    read_to_end(master, result.terminal, -1, unused);
    close(master);
    result.exit_status = wait_for(child);
    return result;
}
