#include <sstream>

#include "report/report.h"
#include "results/results.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

std::string csv_field(const std::string& s) { return csv_text(s); }

std::string results_csv(const ResultsDocument& results) {
    std::ostringstream out;
    out << "program,figure,value,unit,n,median,mean,sd,min,max,cv\n";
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
            << csv_number(json_number(s.maximum), decimals) << "," << csv_number(json_number(s.cv))
            << "\n";
    }
    return out.str();
}

std::string results_csv(const nlohmann::json& results) {
    return results_csv(results.get<ResultsDocument>());
}

}  // namespace benchkit
