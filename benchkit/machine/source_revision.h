// The revision of the source tree this benchkit was built from, recorded in every results.json.
#pragma once

#include <string>

namespace benchkit {

// The commit ("unknown" outside a git checkout or without git).
std::string source_revision();
// Whether the tracked files differed from that commit when benchkit was built.
bool source_tree_dirty();

}  // namespace benchkit
