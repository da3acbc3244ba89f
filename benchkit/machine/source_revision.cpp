/*
 * Wraps the values of source_revision_value.h so that callers need not include it.
 */
#include "machine/source_revision.h"

#include "source_revision_value.h"

namespace benchkit {

std::string source_revision() { return BENCHKIT_SOURCE_REVISION; }

bool source_tree_dirty() { return BENCHKIT_SOURCE_DIRTY; }

}  // namespace benchkit
