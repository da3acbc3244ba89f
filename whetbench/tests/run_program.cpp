/*
 * Runs a program as a child process with given arguments, folder, environment and standard input,
 * and collects its exit status and both output streams. Output goes to two temporary files rather
 * than pipes, so a child that prints a lot never waits for a reader. Starting and finishing are
 * separate steps, which lets a caller act while the child runs; each started run needs one finish,
 * which reaps the child and deletes the files.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An empty TMPDIR counts as unset. The trailing X characters are replaced in place by mkstemp or
// mkdtemp, so the callers pass a writable string and then return the final name.
std::string temp_pattern(const char* what) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/whetbench_" + what +
           "_XXXXXX";
}

std::string make_temp_file() {
    std::string path = temp_pattern("capture");
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    return path;
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, int input_fd, const ProgramRun& run,
                             const std::vector<std::pair<std::string, std::string>>& env) {
    // The capture files are opened before chdir because a relative TMPDIR gives paths that hold
    // only in the parent's folder.
    const int out_fd = open(run.out_path.c_str(), O_WRONLY | O_TRUNC);
    const int err_fd = open(run.err_path.c_str(), O_WRONLY | O_TRUNC);
    if (out_fd < 0 || err_fd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(input_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit ends the child without running the exit handlers it
    // copied from the test program.
    _exit(127);
}

}  // namespace

ProgramRun start_program(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    ProgramRun run;
    run.out_path = make_temp_file();
    run.err_path = make_temp_file();
    int input_pipe[2];
    if (pipe(input_pipe) != 0) std::abort();
    std::fflush(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        // If the child kept its copy of the write end, it would never see the end of its own
        // input.
        close(input_pipe[1]);
        exec_child(program, args, folder, input_pipe[0], run, env);
    }
    close(input_pipe[0]);
    // The inputs of these tests are far smaller than a pipe's buffer: the write cannot block.
    const char* bytes = input.data();
    std::size_t left = input.size();
    while (left > 0) {
        const ssize_t written = write(input_pipe[1], bytes, left);
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    // Closing the last write end is what gives the child end of input.
    close(input_pipe[1]);
    return run;
}

ProgramResult finish_program(const ProgramRun& run) {
    ProgramResult result;
    int status = 0;
    // A child ended by a signal leaves exit_status at its initial value.
    if (waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    result.out = read_file(run.out_path);
    result.err = read_file(run.err_path);
    std::remove(run.out_path.c_str());
    std::remove(run.err_path.c_str());
    return result;
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::string& input,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    return finish_program(start_program(program, args, folder, input, env));
}

std::string make_temp_folder() {
    std::string path = temp_pattern("run");
    if (mkdtemp(path.data()) == nullptr) std::abort();
    return path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
