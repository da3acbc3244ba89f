// Runs a program the way a user would, for whole-program tests: in a folder of its own, with
// text on standard input (through a pipe), both output streams captured and the exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};

struct ProgramResult {
    int exit_status = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Starts program in folder with the arguments and environment additions; input is written to
// its standard input, which is then closed.
ProgramRun start_program(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env);

ProgramResult finish_program(const ProgramRun& run);

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::string& input = "",
                          const std::vector<std::pair<std::string, std::string>>& env = {});

// A new empty folder under the system's temporary folder.
std::string make_temp_folder();

std::string read_file(const std::string& path);
