// Each program's parsed output as results.json records it under "parsed".
#pragma once

#include <nlohmann/json.hpp>

#include "programs/parsers.h"

namespace benchkit {

nlohmann::json to_json(const WhetOutput& w);
nlohmann::json to_json(const DhryOutput& d);
nlohmann::json to_json(const SortOutput& s);
nlohmann::json to_json(const ResizeOutput& r);

}  // namespace benchkit
