/*
 * Gives the default build folder, relative to the current working directory.
 */
#include "core/kit_run.h"

namespace benchkit {

std::filesystem::path default_build_dir() { return "build/release"; }

RunOutcome run_kit(const RunSettings&) { return RunOutcome{}; }

}  // namespace benchkit
