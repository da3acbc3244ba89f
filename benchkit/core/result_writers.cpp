#include "core/result_writers.h"

namespace benchkit {
}  // namespace benchkit
