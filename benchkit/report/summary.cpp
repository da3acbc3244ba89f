#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "machine/machine.h"
#include "report/report.h"
#include "results/results.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

// The sort table's own precision: three decimals of a microsecond.
std::string fixed3(const json& value) {
    if (!value.is_number()) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value.get<double>());
    return text;
}

// "1.234 %", "5.100 % NOISY" above the threshold, "n/a" when not defined.
std::string cv_text(const Statistics& s) {
    if (!s.cv) return "n/a";
    return format_figure(json(*s.cv * 100.0)) + " %" + (s.noisy() ? " NOISY" : "");
}

// Below the summary's tables: which figures vary more than the threshold, and the outliers.
void write_spread_notes(std::ostream& out, const json& figures) {
    std::vector<std::string> outliers;
    std::vector<std::pair<std::string, std::vector<std::string>>> noisy;  // program, figures
    std::map<std::string, int> figure_count;
    for (const auto& f : figures) {
        const Statistics s = summarise(known_samples(f));
        const std::string program = text_of(f, "program");
        const std::string name = program + " " + text_of(f, "figure");
        ++figure_count[program];
        if (s.noisy()) {
            if (noisy.empty() || noisy.back().first != program) noisy.push_back({program, {}});
            noisy.back().second.push_back(text_of(f, "figure"));
        }
        const std::vector<double> samples = known_samples(f);
        for (std::size_t i : s.outliers) {
            // The repetition as recorded; the position among the samples in older files.
            std::string run = std::to_string(i + 1);
            if (f.contains("outliers")) {
                for (const auto& o : f["outliers"]) {
                    if (o.value("value", json()) == json(samples[i]) && o["repetition"].is_number())
                        run = std::to_string(o["repetition"].get<int>());
                }
            }
            outliers.push_back(name + " run " + run + ": " +
                               format_figure(json(samples[i]), text_of(f, "unit")));
        }
    }
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%g%%", noisy_cv * 100.0);
    if (!noisy.empty()) {
        // Names where a few are noisy; a count where most of a program's table is.
        std::vector<std::string> parts;
        for (const auto& [program, names] : noisy) {
            parts.push_back(names.size() <= 8
                                ? program + " " + join(names, ", ")
                                : program + " " + std::to_string(names.size()) + " of " +
                                      std::to_string(figure_count[program]) + " figures");
        }
        out << "- NOISY, CV above " << threshold << ": " << join(parts, "; ") << "\n";
    }
    out << "- outliers (more than " << outlier_mads
        << " median absolute deviations from the median; kept in every statistic): "
        << (outliers.empty() ? "none" : join(outliers, "; ")) << "\n\n";
}

std::string memory_text(const json& bytes) {
    if (!bytes.is_number()) return "memory unknown";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", bytes.get<double>() / (1024.0 * 1024 * 1024));
    return text;
}

std::string load_text(const json& load) {
    if (!load.is_array() || load.empty()) return "unknown";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", load[0].is_number() ? load[0].get<double>() : 0.0);
    return text;
}

}  // namespace

std::string results_csv(const json& results_in) {
    // A copy whose missing members read as null instead of failing.
    json results = results_in;
    auto quote = [](const std::string& s) {
        if (s.find_first_of(",\"\n") == std::string::npos) return s;
        std::string q = "\"";
        for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    std::ostringstream out;
    out << "program,figure,value,unit,n,median,mean,sd,min,max,cv\n";
    for (auto& f : results["figures"]) {
        const int decimals = f["decimals"].is_number_integer() ? f["decimals"].get<int>() : -1;
        // Files of an older benchkit have no n, mean or sd: they come from the samples. Median,
        // mean, min and max with the decimals the program printed; sd and cv as computed.
        const Statistics s = summarise(known_samples(f));
        out << quote(f["program"]) << "," << quote(f["figure"]) << ","
            << csv_number(f["value"], decimals) << "," << quote(f["unit"]) << "," << s.count << ","
            << csv_number(json_number(s.median), decimals) << ","
            << csv_number(json_number(s.mean), decimals) << "," << csv_number(json_number(s.sd))
            << "," << csv_number(json_number(s.minimum), decimals) << ","
            << csv_number(json_number(s.maximum), decimals) << "," << csv_number(json_number(s.cv))
            << "\n";
    }
    return out.str();
}

std::string summary_markdown(const json& results_in) {
    json results = results_in;
    std::ostringstream out;
    json& run = results["run"];
    json& build = results["build"];
    json& machine = results["machine"];
    const int repeat = run["settings"].value("repeat", 1);
    // Repeated: a fixed --repeat, or any figure with more than one sample (adaptive runs).
    bool repeated = repeat > 1;
    for (auto& f : results["figures"]) repeated = repeated || known_samples(f).size() > 1;

    out << "# benchkit run " << text_of(run, "folder") << "\n\n";
    out << "- build: " << text_of(build, "dir") << " (" << text_of(build, "compiler_id") << " "
        << text_of(build, "compiler_version") << ", " << text_of(build, "build_type") << ", flags "
        << text_of(build, "cxx_flags") << " " << text_of(build, "cxx_flags_build_type") << ")";
    if (!text_of(build, "compiler_label").empty()) {
        out << "; whetbench labels " << text_of(build, "compiler_label") << " / "
            << text_of(build, "options_label");
    }
    out << "\n";
    out << "- machine: " << text_of(machine, "cpu_model") << ", "
        << machine.value("logical_processors", 0) << " logical processors, "
        << memory_text(machine["memory_bytes"]) << ", " << text_of(machine, "os") << ", "
        << text_of(machine, "kernel") << "\n";
    if (const std::string topology = topology_text(machine); !topology.empty())
        out << "- processor: " << topology << "\n";
    out << "- load average (1 min) before / after: " << load_text(machine["load_average_before"])
        << " / " << load_text(machine["load_average_after"]);
    if (machine["load_during_run"].is_number()) {
        char text[64];
        std::snprintf(text, sizeof text, "; about %.2f tasks during the run",
                      machine["load_during_run"].get<double>());
        out << text;
    }
    out << "\n";
    if (run["wall_seconds"].is_number()) {
        const double seconds = run["wall_seconds"].get<double>();
        char text[64];
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        out << "- wall time: " << text;
        if (seconds >= 60) {
            std::snprintf(text, sizeof text, " (%d min %02d s)", static_cast<int>(seconds) / 60,
                          static_cast<int>(seconds) % 60);
            out << text;
        }
        if (run["settings"]["target_cv"].is_number()) {
            out << ", short programs repeated until their CV was at most "
                << format_figure(json(run["settings"]["target_cv"].get<double>() * 100.0)) << " % ("
                << run["settings"].value("min_runs", 0) << " to "
                << run["settings"].value("max_runs", 0) << " runs)";
        } else if (repeat > 1) {
            out << ", short programs repeated " << repeat << " times";
        }
        out << "\n";
    }

    if (run["interrupted"].is_object()) {
        json& stop = run["interrupted"];
        std::vector<std::string> not_run;
        for (auto& p : stop["not_run"]) not_run.push_back(p.get<std::string>());
        out << "- INTERRUPTED by " << text_of(stop, "signal");
        if (!text_of(stop, "during").empty()) out << " during " << text_of(stop, "during");
        if (!not_run.empty()) out << "; not run: " << join(not_run, ", ");
        out << "\n";
    }
    if (run["non_standard"].is_array() && !run["non_standard"].empty()) {
        std::vector<std::string> settings;
        for (auto& d : run["non_standard"]) settings.push_back(d.get<std::string>());
        out << "- NOT A STANDARD RUN: built with " << join(settings, ", ")
            << "; its figures do not compare with a standard run's\n";
    }

    json& validation = results["validation"];
    json& failures = validation["failures"];
    out << "- validation: "
        << (validation.value("passed", false)
                ? "passed"
                : "FAILED, " + std::to_string(failures.size()) + " failure(s)")
        << "\n";
    for (auto& f : failures) {
        out << "  - " << text_of(f, "program");
        if (repeated) out << " (run " << f.value("repetition", 1) << ")";
        out << ": " << text_of(f, "reason") << "\n";
    }
    json& warnings = results["warnings"];
    out << "- warnings: " << (warnings.empty() ? "none" : std::to_string(warnings.size())) << "\n";
    for (auto& w : warnings) {
        out << "  - " << text_of(w, "id") << ": " << text_of(w, "message") << "\n";
    }
    out << "\n";

    std::map<std::string, json*> by_name;
    for (auto& f : results["figures"]) {
        by_name[f["program"].get<std::string>() + "/" + f["figure"].get<std::string>()] = &f;
    }
    std::vector<std::string> header = {"program", "figure", "value", "unit"};
    std::vector<bool> right = {false, false, true, false};
    if (repeated) {
        header = {"program", "figure", "median", "CV", "min", "max", "n", "unit"};
        right = {false, false, true, true, true, true, true, false};
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& described : program_registry()) {
        const std::string& program = described.name;
        for (const auto& [name, label] : described.summary_rows) {
            auto it = by_name.find(program + "/" + name);
            if (it == by_name.end()) continue;
            json& f = *it->second;
            const std::string unit = f["unit"];
            const int decimals = f["decimals"].is_number_integer() ? f["decimals"].get<int>() : -1;
            if (repeated) {
                const Statistics s = summarise(known_samples(f));
                rows.push_back({program, label, format_figure(f["value"], unit, decimals),
                                cv_text(s), format_figure(f["min"], unit, decimals),
                                format_figure(f["max"], unit, decimals), std::to_string(s.count),
                                unit});
            } else {
                rows.push_back({program, label, format_figure(f["value"], unit, decimals), unit});
            }
        }
    }
    if (!rows.empty()) out << markdown_table(header, rows, right) << "\n";
    if (repeated) write_spread_notes(out, results["figures"]);

    // sortbench's table: routines by array length, microseconds per call (medians).
    json& programs = results["programs"];
    if (programs.contains("sortbench") && !programs["sortbench"]["runs"].empty()) {
        json& parsed = programs["sortbench"]["runs"][0]["parsed"];
        std::vector<std::string> sort_header = {"sortbench, us per call"};
        std::vector<bool> sort_right = {false};
        for (auto& n : parsed["lengths"]) {
            sort_header.push_back(std::to_string(n.get<long long>()));
            sort_right.push_back(true);
        }
        if (repeated) sort_header[0] = "sortbench, us per call (median, cv)";
        bool any_noisy = false;
        std::vector<std::vector<std::string>> sort_rows;
        for (auto& r : parsed["routines"]) {
            std::vector<std::string> row = {r["title"]};
            for (auto& n : parsed["lengths"]) {
                auto it = by_name.find("sortbench/" + r["id"].get<std::string>() + "." +
                                       std::to_string(n.get<long long>()));
                if (it == by_name.end()) {
                    row.push_back("n/a");
                    continue;
                }
                std::string cell = fixed3((*it->second)["value"]);
                if (repeated) {
                    // One decimal and a star keep the fourteen columns readable on a terminal.
                    const Statistics st = summarise(known_samples(*it->second));
                    char cv[32] = "n/a";
                    if (st.cv) std::snprintf(cv, sizeof cv, "%.1f%%", *st.cv * 100.0);
                    cell += std::string(" (") + cv + (st.noisy() ? "*" : "") + ")";
                    any_noisy = any_noisy || st.noisy();
                }
                row.push_back(cell);
            }
            sort_rows.push_back(row);
        }
        if (!sort_rows.empty()) out << markdown_table(sort_header, sort_rows, sort_right) << "\n";
        if (any_noisy) out << "*: NOISY, a CV above " << noisy_cv * 100 << "%\n\n";
    }
    out << copies_summary_markdown(results);
    return out.str();
}

}  // namespace benchkit
