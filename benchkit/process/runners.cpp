// One program, or copies at once: the same engine with one child or with several.
#include "process/engine.h"
#include "process/process.h"

namespace benchkit {

ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher) {
    engine::Watcher each_read;
    if (watcher) {
        each_read = [&](double elapsed, const std::vector<CopyResult>& one) {
            watcher(elapsed, one.front().process.out);
        };
    }
    engine::Settings single;
    single.watch_each_read = true;
    return std::move(engine::run_children({{command, 0}}, single, each_read).front().process);
}

std::vector<CopyResult> run_copies(const std::vector<CopyCommand>& copies,
                                   const CopiesWatcher& watcher) {
    engine::Settings together;
    together.pinned_and_released = true;
    return engine::run_children(copies, together, watcher);
}

}  // namespace benchkit
