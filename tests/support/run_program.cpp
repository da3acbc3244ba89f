/*
 * Runs a program as a child process with a test's arguments, environment, input and limits, and
 * collects its exit status and output. start_program forks with both output streams sent to
 * temporary files; finish_program waits, reads those files and deletes them, so it is called once
 * per started run. run_program joins the two, while run_in_terminal reads from a pseudo-terminal
 * instead. When the environment maps the path to a Windows build, the launcher is started in its
 * place, and output read from files has its line ends converted.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Settings that steer the programs must come from the test, never from whoever runs it.
bool inherited(const std::string& entry, const RunOptions& options) {
    const std::string name = name_of(entry);
    if (name == "LANG" || starts_with(name, "LC_") || starts_with(name, "FAKE_CLOCK_"))
        return false;
    for (const char* own : {"DHRYBENCH_", "RESIZEBENCH_", "SORTBENCH_", "WHETBENCH_"}) {
        if (starts_with(name, own)) return false;
    }
    // A variable the test sets is not inherited as well, so the child never gets the caller's
    // value beside the test's.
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
    // These point into the strings above, so the texts must neither change nor move once the
    // pointers are taken.
    std::vector<char*> argv;
    std::vector<char*> envp;
};

}  // namespace

// A host build's whole-program tests run the programs of a Windows build: KIT_TEST_PROGRAMS is
// "HOST_BUILD=WINDOWS_BUILD", and a program of the host build is started as the Windows build's
// .exe through KIT_TEST_LAUNCHER (the Windows build's Wine launcher). Empty when not so.
std::string windows_program(const std::string& path) {
    const char* mapping = std::getenv("KIT_TEST_PROGRAMS");
    const char* launcher = std::getenv("KIT_TEST_LAUNCHER");
    if (mapping == nullptr || launcher == nullptr || *launcher == '\0') return "";
    const std::string text = mapping;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return "";
    // The slash ends the match at a folder name: with "/b/host=/b/win", "/b/host/x/x" becomes
    // "/b/win/x/x.exe", while "/b/host2/x" gives an empty result.
    const std::string host = text.substr(0, equals) + "/";
    if (!starts_with(path, host)) return "";
    return text.substr(equals + 1) + "/" + path.substr(host.size()) + ".exe";
}

namespace {

void prepare(Launch& launch, const std::string& path, const RunOptions& options) {
    const std::string windows = windows_program(path);
    if (windows.empty()) {
        launch.argument_texts.push_back(path);
    } else {
        // Not null here: windows_program gives a path only when the launcher is set.
        launch.argument_texts.push_back(std::getenv("KIT_TEST_LAUNCHER"));
        launch.argument_texts.push_back(windows);
    }
    for (const std::string& arg : options.args) launch.argument_texts.push_back(arg);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (inherited(*entry, options)) launch.environment_texts.emplace_back(*entry);
    }
    for (const std::string& entry : options.environment) launch.environment_texts.push_back(entry);
    // Pointers are taken only after the last text is added, because a growing vector moves its
    // strings and a short string keeps its characters inside itself.
    for (std::string& text : launch.argument_texts) launch.argv.push_back(text.data());
    launch.argv.push_back(nullptr);
    for (std::string& text : launch.environment_texts) launch.envp.push_back(text.data());
    launch.envp.push_back(nullptr);
}

// Runs in the child and never returns: a folder that cannot be entered or a program that cannot be
// started ends it with status 127. The folder is changed first, so a relative program path is
// resolved from there.
[[noreturn]] void become(const Launch& launch, const RunOptions& options) {
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(127);
    // Done after the standard streams are in place, so that closing 1 really leaves the program
    // without standard output.
    for (const int descriptor : options.closed) close(descriptor);
    // An ignored signal stays ignored across exec, so a write past the file-size limit fails with
    // an error instead of killing the program.
    if (options.ignore_file_size_signal) std::signal(SIGXFSZ, SIG_IGN);
    if (options.limit) {
        const rlimit value{options.limit->bytes, options.limit->bytes};
        setrlimit(options.limit->resource, &value);
    }
    execve(launch.argv[0], launch.argv.data(), launch.envp.data());
    _exit(127);
}

// A death by signal is reported as a shell does: SIGKILL, 9, gives 137.
int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// Polls every 10 ms, for about 60 s in all, then kills the child and collects it, so a hung
// program normally shows as 137.
int wait_with_deadline(pid_t child) {
    int status = 0;
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 10) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return exit_status_of(status);
        if (done < 0 && errno != EINTR) return -1;
        usleep(10000);
    }
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return exit_status_of(status);
}

void write_all(int fd, const std::string& text) {
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;  // the program has closed its input
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Without input the program reads end of file at once. With it, close-on-exec keeps the pipe's
// write end out of the started program, which would otherwise hold its own input open and never
// see the end.
int open_input(const RunOptions& options, int& writer) {
    writer = -1;
    if (!options.input) return open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    writer = ends[1];
    return ends[0];
}

// Reads a terminal's master side until the program has closed the terminal (reported as EIO).
void read_terminal(int master, std::string& text) {
    pollfd end{master, POLLIN, 0};
    char chunk[65536];
    for (;;) {
        if (poll(&end, 1, 10000) <= 0) return;  // a stuck program fails its test, not the run
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

StartedRun start_program(const std::string& path, const RunOptions& options) {
    Launch launch;
    prepare(launch, path, options);
    StartedRun run;
    run.text_mode = !windows_program(path).empty();
    run.out_path = make_temp_file();
    run.err_path = make_temp_file();
    const std::string& out_target = options.out_file.empty() ? run.out_path : options.out_file;
    // There is no O_CREAT, so a given out_file must already exist. If any of the three descriptors
    // fails to open, nothing is forked.
    const int out_fd = open(out_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int err_fd = open(run.err_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int writer = -1;
    const int in_fd = open_input(options, writer);
    if (out_fd >= 0 && err_fd >= 0 && in_fd >= 0) {
        std::fflush(nullptr);
        run.pid = fork();
        if (run.pid == 0) {
            // The copies made by dup2 do not carry close-on-exec, so the program keeps 0, 1 and 2
            // while the originals close at exec.
            dup2(in_fd, 0);
            dup2(out_fd, 1);
            dup2(options.err_to_out ? out_fd : err_fd, 2);
            become(launch, options);
        }
    }
    // The parent must drop its read end of the input pipe before writing: otherwise a program that
    // stopped reading would leave write_all blocked on a full pipe instead of getting an error.
    for (const int fd : {out_fd, err_fd, in_fd}) {
        if (fd >= 0) close(fd);
    }
    if (writer >= 0) {
        std::signal(SIGPIPE, SIG_IGN);  // a program that stops reading early must not end the test
        if (run.pid > 0) write_all(writer, *options.input);
        // Closing the write end is what gives the program its end of input.
        close(writer);
    }
    return run;
}

// Waits before reading, so the files hold all that the program wrote. With an out_file the
// temporary output file stays empty, and so does result.out.
RunResult finish_program(const StartedRun& run) {
    RunResult result;
    if (run.pid > 0) result.exit_status = wait_with_deadline(run.pid);
    result.out = read_bytes(run.out_path);
    result.err = read_bytes(run.err_path);
    if (run.text_mode) {
        result.out = from_text_mode(result.out);
        result.err = from_text_mode(result.err);
    }
    std::remove(run.out_path.c_str());
    std::remove(run.err_path.c_str());
    return result;
}

// WNOWAIT leaves an ended child to be collected, so finish_program can still get its status. The
// zeroed info matters: si_pid stays 0 while the child runs.
bool program_ended(const StartedRun& run) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return true;  // not a child any more (or never one)
    }
    return info.si_pid != 0;
}

RunResult run_program(const std::string& path, const RunOptions& options) {
    return finish_program(start_program(path, options));
}

// The terminal serves as the program's input, output and error together, so both streams arrive
// mixed in result.terminal; options.input, out_file and err_to_out have no effect here.
RunResult run_in_terminal(const std::string& path, const RunOptions& options) {
    Launch launch;
    prepare(launch, path, options);
    RunResult result;
    int master = -1;
    std::fflush(nullptr);
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return result;
    if (child == 0) become(launch, options);
    // Reading comes before waiting, since a program that fills the terminal's buffer blocks until
    // someone reads it.
    read_terminal(master, result.terminal);
    close(master);
    result.exit_status = wait_with_deadline(child);
    return result;
}

namespace {

std::string temp_pattern(const char* what) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kit_test_" + what +
           "_XXXXXX";
}

}  // namespace

std::string make_temp_folder() {
    std::string path = temp_pattern("run");
    // mkdtemp replaces the X's in path itself, so the returned string is the real name. Removing
    // the folder is left to the caller.
    if (mkdtemp(path.data()) == nullptr) std::abort();
    return path;
}

std::string make_temp_file() {
    std::string path = temp_pattern("file");
    // mkstemp creates the file as well as naming it, which start_program relies on when it opens
    // it.
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    return path;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool runs_windows_programs() { return std::getenv("KIT_TEST_PROGRAMS") != nullptr; }

// Turns CR LF into LF and marks each LF that had no CR, so a wrong line end shows up in a
// comparison: "a\r\nb\n" becomes "a\nb<LF without CR>\n". A CR not followed by LF is kept.
std::string from_text_mode(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += "<LF without CR>";
        lines += text[i];
    }
    return lines;
}

std::string read_file(const std::string& path) {
    return runs_windows_programs() ? from_text_mode(read_bytes(path)) : read_bytes(path);
}
