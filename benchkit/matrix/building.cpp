// The matrix's folder, and each preset configured and built in turn.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "matrix/steps.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

bool make_matrix_folder(const fs::path& out_dir, fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) {
        error = "cannot create " + out_dir.string() + ": " + ec.message();
        return false;
    }
    const std::string base = "matrix-" + local_time(std::time(nullptr), "%Y%m%d-%H%M%S");
    folder = fresh_folder(out_dir / base, "too many matrix folders named " + base, error);
    return !folder.empty();
}

namespace {

// Runs a build tool with the status line following it; its output goes to the log files.
ProcessResult run_step(StatusLine& status, const fs::path& tool,
                       const std::vector<std::string>& args, const fs::path& cwd,
                       const fs::path& log_stem) {
    ProcessCommand command;
    command.executable = tool;
    command.arguments = args;
    command.working_directory = cwd;
    command.stdout_file = log_stem.string() + ".stdout";
    command.stderr_file = log_stem.string() + ".stderr";
    command.timeout_seconds = 3600;
    return run_process(
        command, [&](double elapsed, const std::string&) { status.update(elapsed, std::nullopt); });
}

}  // namespace

std::string step_label(std::size_t index, std::size_t count, const std::string& what) {
    return "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + what;
}

namespace {

// Whether the preset's compiler builds and runs a program here; a preset it cannot is skipped.
bool toolchain_usable(const fs::path& logs, StatusLine& status, Entry& e,
                      const std::string& label) {
    status.begin(label + ": checking " + preset_compiler(e.preset));
    const ToolchainCheck check =
        check_toolchain(preset_compiler(e.preset), preset_flags(e.preset),
                        logs / ("trial-" + e.preset.name), e.preset.launcher);
    if (!check.usable) {
        e.status = "skipped";
        e.reason = check.reason;
        status.end("skipped: " + check.reason);
        return false;
    }
    status.end("usable");
    return true;
}

// A step of the build ended: done, or the build failed with the line that says why and its log.
bool step_done(StatusLine& status, Entry& e, const ProcessResult& r, const std::string& step,
               const fs::path& log) {
    if (!r.exited_zero()) {
        e.status = "failed";
        e.reason = step + " " + describe_ending(r) + ": " + telling_line(r.out, r.err) +
                   " (log: " + log.string() + ")";
        status.end("FAILED");
        return false;
    }
    status.end("done in " + StatusLine::format_seconds(r.wall_seconds));
    return true;
}

std::vector<std::string> configure_arguments(const MatrixSettings& s, const Entry& e) {
    std::vector<std::string> configure = {"-S", s.source_dir.string(), "--preset", e.preset.name};
    if (!s.build_root.empty() || e.preset.binary_dir.empty())
        configure.insert(configure.end(), {"-B", e.build_dir.string()});
    for (const auto& d : s.defines) configure.push_back("-D" + d);
    return configure;
}

// The programs that run, and with --instructions the builds that count them.
std::vector<std::string> build_arguments(const MatrixSettings& s, const Entry& e) {
    std::vector<std::string> build = {"--build", e.build_dir.string(), "--target"};
    const auto& programs = s.run.only.empty() ? program_names() : s.run.only;
    build.insert(build.end(), programs.begin(), programs.end());
    if (s.run.instructions) {
        // The counting builds that stand in for the programs under callgrind.
        for (const std::string& name : programs) {
            const ProgramDescription* d = program_description(name);
            if (d && d->counting && !d->counting->executable.empty())
                build.push_back(d->counting->executable);
        }
    }
    if (s.jobs > 0) build.insert(build.end(), {"-j", std::to_string(s.jobs)});
    return build;
}

}  // namespace

void configure_and_build(const MatrixSettings& s, const fs::path& cmake, const fs::path& logs,
                         StatusLine& status, Entry& e, std::size_t index, std::size_t count) {
    const std::string label = step_label(index, count, e.preset.name);
    if (!toolchain_usable(logs, status, e, label)) return;
    const fs::path stem = logs / e.preset.name;
    status.begin(label + ": configure");
    ProcessResult r = run_step(status, cmake, configure_arguments(s, e), s.source_dir,
                               stem.string() + ".configure");
    if (!step_done(status, e, r, "configure", stem.string() + ".configure.stderr")) return;
    status.begin(label + ": build " + e.build_dir.string());
    r = run_step(status, cmake, build_arguments(s, e), s.source_dir, stem.string() + ".build");
    if (!step_done(status, e, r, "build", stem.string() + ".build.stdout")) return;
    e.status = "built";
}

}  // namespace benchkit
