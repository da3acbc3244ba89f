#include <sstream>

#include "report/report.h"
#include "results/results.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

namespace {

// The build as the run folder names it: the last part of its folder (release, clang, ...).
std::string build_name(const std::string& dir) {
    std::string name = dir;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name.substr(name.find_last_of('/') + 1);
}

}  // namespace

std::string results_csv(const ResultsDocument& results) {
    std::ostringstream out;
    // Each line says which run, build and machine it is of, so that the files of many runs
    // concatenate into one table.
    const std::string run_columns = "," + csv_field(results.run.folder) + "," +
                                    csv_field(build_name(results.build.dir)) + "," +
                                    csv_field(results.machine.hostname);
    out << "program,figure,value,unit,n,median,mean,sd,min,max,cv_percent,run,build,host\n";
    for (const auto& f : results.figures) {
        const int decimals = f.decimals.value_or(-1);
        // Files of an older benchkit have no n, mean or sd: they come from the samples. Median,
        // mean, min and max with the decimals the program printed; sd and cv as computed.
        const Statistics s = summarise(known_samples(f));
        out << csv_field(f.program) << "," << csv_field(f.figure) << ","
            << csv_number(json_number(f.value), decimals) << "," << csv_field(f.unit) << ","
            << s.count << "," << csv_number(json_number(s.median), decimals) << ","
            << csv_number(json_number(s.mean), decimals) << "," << csv_number(json_number(s.sd))
            << "," << csv_number(json_number(s.minimum), decimals) << ","
            << csv_number(json_number(s.maximum), decimals) << ","
            << csv_number(json_number(cv_percent(s.cv))) << run_columns << "\n";
    }
    return out.str();
}

bool write_results_csv(const RunOutputs& run, std::ostream& out, std::string&) {
    out << results_csv(run.document);
    return true;
}

std::string results_csv(const nlohmann::json& results) {
    return results_csv(results.get<ResultsDocument>());
}

}  // namespace benchkit
