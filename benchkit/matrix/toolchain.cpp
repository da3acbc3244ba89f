// Whether this machine can build and run with a preset's compiler: a preset it cannot is skipped.
#include <fstream>
#include <sstream>

#include "matrix/steps.h"

namespace benchkit {
namespace fs = std::filesystem;

// Reads err before out, so an error line on stderr wins over one on stdout. The match is a plain,
// case-sensitive substring search, so a line that merely mentions "error" counts too. The result
// is empty when both texts are blank.
std::string telling_line(const std::string& out, const std::string& err) {
    std::string last;
    for (const std::string* text : {&err, &out}) {
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("error") != std::string::npos ||
                line.find("Error") != std::string::npos ||
                line.find("FAILED") != std::string::npos) {
                return line;
            }
            if (line.find_first_not_of(" \t") != std::string::npos && last.empty()) last = line;
        }
    }
    return last;
}

namespace {

// Cuts at whitespace only and knows no quoting: "-O2 -DNDEBUG" gives two arguments, an empty
// string none, and a flag with a quoted space would be torn apart.
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Needs the C++ headers, the runtime and the math library, so a compiler without them fails here.
// The vector's length hangs on argc: started without arguments it holds 3 values of 0.5, prints
// 1.438 and returns 0.
const char* trial_program = R"(#include <cmath>
#include <cstdio>
#include <vector>
int main(int argc, char**)
{
    std::vector<double> v(static_cast<std::size_t>(argc) + 2, 0.5);
    double sum = 0;
    for (double x : v) sum += std::sin(x);
    std::printf("%.3f\n", sum);
    return sum > 0 ? 0 : 1;
}
)";

// Wine starting the trial .exe would first make a Wine prefix of its own (some ten seconds);
// the build makes one, and here it must only be there and answer.
ToolchainCheck check_launcher(ToolchainCheck check, const std::string& launcher) {
    const fs::path path = find_program(launcher);
    ProcessCommand version;
    version.executable = path;
    version.arguments = {"--version"};
    version.timeout_seconds = 60;
    // The empty path is tested first, so no process is started without a program. A launcher that
    // is absent and one that fails its --version get the same reason.
    if (path.empty() || !run_process(version).exited_zero()) {
        check.reason = launcher + ", which runs a Windows build's programs here, is not on this " +
                       "machine (Debian packages wine, wine64 and wine32; ./kit deps installs them)";
        return check;
    }
    check.usable = true;
    return check;
}

}  // namespace

// Works through find, compile and run, and returns at the first step that fails with its reason;
// usable is set only at the end. A launcher that is not empty means a Windows build, which changes
// the program's name, the link flags and the last step.
ToolchainCheck check_toolchain(const std::string& compiler, const std::string& flags,
                               const fs::path& scratch, const std::string& launcher) {
    ToolchainCheck check;
    check.compiler_path = find_program(compiler).string();
    if (check.compiler_path.empty()) {
        check.reason = compiler + " is not on this machine (not found on PATH)";
        return check;
    }
    std::error_code ec;
    // The error code keeps this from throwing; without the folder, the compile below fails and
    // gives the reason.
    fs::create_directories(scratch, ec);
    const fs::path source = scratch / "trial.cpp";
    const fs::path program = scratch / (launcher.empty() ? "trial" : "trial.exe");
    // The temporary stream closes at the end of this statement, so the source is written out
    // before the compiler reads it.
    std::ofstream(source) << trial_program;
    ProcessCommand build;
    build.executable = check.compiler_path;
    build.arguments = split_words(flags);
    if (!launcher.empty()) build.arguments.push_back("-static");
    build.arguments.insert(build.arguments.end(), {"-o", program.string(), source.string()});
    build.timeout_seconds = 120;
    const ProcessResult built = run_process(build);
    const std::string what = compiler + (flags.empty() ? "" : " " + flags);
    if (!built.exited_zero()) {
        check.reason = what + " cannot build a C++ program on this machine: " +
                       telling_line(built.out, built.err);
        // Added to any failed build whose flags contain -m32, whatever the compiler's own message
        // says.
        if (flags.find("-m32") != std::string::npos) {
            check.reason += " (32-bit builds need the 32-bit C++ runtime, Debian's g++-multilib)";
        }
        return check;
    }
    // The .exe was built but is not started; only its launcher is asked to answer.
    if (!launcher.empty()) return check_launcher(check, launcher);
    ProcessCommand run;
    run.executable = program;
    run.timeout_seconds = 60;
    const ProcessResult ran = run_process(run);
    // A build can succeed and its program still fail, as when -march allows instructions this
    // processor lacks. The ending's words follow "it", as in "it ended with status 1".
    if (!ran.exited_zero()) {
        check.reason =
            "a program built with " + what + " does not run here: it " + describe_ending(ran);
        return check;
    }
    check.usable = true;
    return check;
}

}  // namespace benchkit
