// Numbers as results.json stores them and as people and CSV readers see them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace benchkit {

// JSON for a number: the number when finite, null otherwise. Never writes inf or nan.
nlohmann::json json_number(std::optional<double> value);
nlohmann::json json_number(double value);
// A coefficient of variation, kept as a fraction, in percent: every CSV file and table shows CV
// in percent, in columns that say so (cv_percent).
std::optional<double> cv_percent(std::optional<double> cv);

// A number for people: with `decimals` known, as many decimals as the program printed; else
// counts whole, from 100000 one decimal, else three decimals, below 1 four significant digits;
// "n/a" when null.
std::string format_figure(const nlohmann::json& value, const std::string& unit = "",
                          int decimals = -1);
// A number for a CSV cell: the printed decimals when known, else the shortest form that reads
// back exactly; empty when null.
std::string csv_number(const nlohmann::json& value, int decimals = -1);

// "12.3 %" for a share of 0.123; "n/a" when empty.
std::string percent_text(std::optional<double> share);
// "4.2 s"; "n/a" when empty.
std::string seconds_text(std::optional<double> seconds);
// Memory for people: "23.5 GiB"; "" when not known.
std::string memory_text(std::optional<long long> bytes);

}  // namespace benchkit
