/*
 * Turns numbers into JSON values and into text for tables and CSV cells. An absent value stays
 * visible as null, "n/a" or an empty string instead of becoming 0. format_figure picks the
 * decimals from size and unit unless they are given, and csv_number uses it only when they are.
 */
#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace benchkit {

using nlohmann::json;

nlohmann::json json_number(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

nlohmann::json json_number(double value) { return json_number(std::optional<double>(value)); }

std::string format_figure(const json& value, const std::string& unit, int decimals) {
    if (!value.is_number()) return "n/a";
    const double v = value.get<double>();
    // The bound keeps the text inside the buffer: a sign, up to 300 digits, a point and 20
    // decimals fit in 400 characters.
    if (decimals >= 0 && std::isfinite(v) && std::fabs(v) < 1e300) {
        char printed[400];
        std::snprintf(printed, sizeof printed, "%.*f", std::min(decimals, 20), v);
        return printed;
    }
    const double size = std::fabs(v);
    const bool count = unit == "runs" || unit == "calls" || unit == "passes (x 100)";
    char text[64];
    if (value.is_number_integer() || (count && size < 1e15)) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else if (size >= 1e5) {
        std::snprintf(text, sizeof text, "%.1f", v);
    } else if (size >= 1 || size == 0) {
        std::snprintf(text, sizeof text, "%.3f", v);
    } else {
        // Below 1: enough decimals for four significant digits.
        const int decimals = 3 + static_cast<int>(-std::floor(std::log10(size)));
        // For 0.01234 the log10 is about -1.91, floored to -2, so 3 + 2 = 5 decimals print
        // 0.01234. Below 1e-17 the cap of 20 leaves fewer than four significant digits.
        std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 20), v);
    }
    return text;
}

// Whole numbers without a fraction, others in the shortest form that reads back exactly.
std::string csv_number(const json& value, int decimals) {
    if (!value.is_number()) return "";
    const double v = value.get<double>();
    if (decimals >= 0) return format_figure(value, "", decimals);
    // The JSON library would write a whole double as 3.0; this gives 3. From 1e15 on its own form
    // is used.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    return value.dump();
}

std::string percent_text(std::optional<double> share) {
    if (!share) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", *share * 100.0);
    return text;
}

std::string seconds_text(std::optional<double> seconds) {
    if (!seconds) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", *seconds);
    return text;
}

std::string memory_text(std::optional<long long> bytes) {
    if (!bytes) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB",
                  static_cast<double>(*bytes) / (1024.0 * 1024 * 1024));
    return text;
}

std::optional<double> cv_percent(std::optional<double> cv) {
    if (!cv) return std::nullopt;
    return *cv * 100.0;
}

}  // namespace benchkit
