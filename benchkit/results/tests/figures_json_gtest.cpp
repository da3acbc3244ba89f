// The figures as results.json holds them, where a figure cannot be computed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "programs/programs.h"
#include "results/results.h"
#include "test_data.h"
#include "util/util.h"

using namespace benchkit;
using nlohmann::json;

// Figures that cannot be computed give JSON that parses: null with a reason, never inf or nan.
TEST(Figures, UncomputableFiguresAreNullWithAReason) {
    std::vector<std::vector<Measure>> runs;
    runs.push_back(resizebench_measures(parse_resizebench(real_output("resizebench_zero.stdout"))));
    runs.push_back({known("infinite", "s", std::numeric_limits<double>::infinity()),
                    known("not_a_number", "s", std::nan(""))});
    DhryOutput zero_rate = parse_dhrybench(real_output("dhrybench.stdout"));
    zero_rate.dhrystones_per_second = 0.0;  // a rate of zero: elapsed time runs / 0
    runs.push_back(dhrybench_measures(zero_rate));

    json list = json::array();
    for (const auto& r : runs) {
        for (const auto& f : figures_json(gather_figures("p", {r}))) list.push_back(f);
    }
    const std::string text = list.dump();
    // No bare number token other than JSON's own (inf, nan, Infinity, NaN would not parse).
    EXPECT_FALSE(std::regex_search(text, std::regex(R"([:,\[]-?(inf|nan|Infinity|NaN))")));
    const json parsed = json::parse(text);
    int nulls = 0;
    for (const auto& f : parsed) {
        if (f["value"].is_null()) {
            ++nulls;
            EXPECT_FALSE(f["reason"].get<std::string>().empty()) << f.dump();
        }
    }
    EXPECT_EQ(nulls, 5);  // ms_per_call, infinite, not_a_number, elapsed_ms, usec_per_run
    for (const auto& f : parsed) {
        if (f["figure"] == "elapsed_ms" || f["figure"] == "usec_per_run") {
            EXPECT_EQ(f["reason"], "Dhrystones per second is not above 0");
        }
        if (f["figure"] == "ms_per_call") {
            EXPECT_NE(f["reason"].get<std::string>().find("---"), std::string::npos);
        }
    }
    EXPECT_TRUE(json_number(std::numeric_limits<double>::infinity()).is_null());
}
