// One program, or copies at once: the same engine with one child or with several.
#include "process/engine.h"
#include "process/process.h"

namespace benchkit {

namespace {

void drop_carriage_returns(std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    text.swap(lines);
}

}  // namespace

ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher) {
    engine::Watcher each_read;
    if (watcher) {
        each_read = [&](double elapsed, const std::vector<CopyResult>& one) {
            watcher(elapsed, one.front().process.out);
        };
    }
    engine::Settings single;
    single.watch_each_read = true;
    ProcessResult result =
        std::move(engine::run_children({{command, 0}}, single, each_read).front().process);
    if (command.text_mode) {
        drop_carriage_returns(result.out);
        drop_carriage_returns(result.err);
    }
    return result;
}

std::vector<CopyResult> run_copies(const std::vector<CopyCommand>& copies,
                                   const CopiesWatcher& watcher) {
    engine::Settings together;
    together.pinned_and_released = true;
    return engine::run_children(copies, together, watcher);
}

}  // namespace benchkit
