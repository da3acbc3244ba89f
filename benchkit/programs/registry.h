// The kit's benchmark programs, in the order a run takes them.
#pragma once

#include <string>
#include <vector>

namespace benchkit {

inline const std::vector<std::string> kit_programs = {"whetbench", "dhrybench", "sortbench",
                                                      "resizebench"};

}  // namespace benchkit
