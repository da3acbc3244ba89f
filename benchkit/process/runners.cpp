// One program, or copies at once: the same engine with one child or with several.
#include "process/engine.h"
#include "process/process.h"

namespace benchkit {

void drop_carriage_returns(std::string& text, std::uint64_t& written) {
    const std::size_t before = text.size();
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR goes only when LF follows directly: "a\r\r\nb" becomes "a\r\nb", and a CR at the
        // very end stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    text.swap(lines);
    // After the swap `text` is the shorter one: 10 bytes reduced to 8 take 2 off `written`.
    written -= before - text.size();
}

namespace {

// Trailing blanks and line breaks are skipped before the line start is sought, so "a\nb\r\n\n"
// gives "b"; a text of nothing else gives "".
std::string last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return "";
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher) {
    engine::Watcher each_read;
    if (watcher) {
        // The engine reports a list of copies; a single run is its only entry.
        each_read = [&](double elapsed, const std::vector<CopyResult>& one) {
            watcher(elapsed, one.front().process.out);
        };
    }
    engine::Settings single;
    single.watch_each_read = true;
    ProcessResult result =
        std::move(engine::run_children({{command, 0}}, single, each_read).front().process);
    // The files were written during the run, so changing the kept text here leaves them exact.
    if (command.text_mode) {
        drop_carriage_returns(result.out, result.out_bytes);
        drop_carriage_returns(result.err, result.err_bytes);
    }
    // A program that never started also fails exited_zero, so its launcher's message is kept too.
    if (!command.launcher.empty() && !result.exited_zero()) result.launcher_said = last_line(result.err);
    return result;
}

std::vector<CopyResult> run_copies(const std::vector<CopyCommand>& copies,
                                   const CopiesWatcher& watcher) {
    engine::Settings together;
    together.pinned_and_released = true;
    return engine::run_children(copies, together, watcher);
}

}  // namespace benchkit
