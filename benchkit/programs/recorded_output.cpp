// whetbench's and sortbench's parsed outputs read back from results.json, for the summary and the
// comparison. Lenient as every reader of results.json: a member that is missing or of another
// type reads as empty, so that an older or damaged file is shown rather than refused. What the
// file does not record (the printed decimals, whether sortbench's table was found) stays unset.
#include <nlohmann/json.hpp>

#include "programs/sortbench.h"
#include "programs/whetbench.h"

namespace benchkit {

using nlohmann::json;

namespace {

const json& member(const json& j, const char* key) {
    static const json none;
    const auto it = j.find(key);  // end() for anything but an object
    return it != j.end() ? *it : none;
}

std::string text(const json& j, const char* key) {
    const json& v = member(j, key);
    return v.is_string() ? v.get<std::string>() : "";
}

bool flag(const json& j, const char* key) { return member(j, key) == true; }

std::optional<double> number(const json& j, const char* key) {
    const json& v = member(j, key);
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

std::optional<long long> integer(const json& j, const char* key) {
    const json& v = member(j, key);
    return v.is_number_integer() ? std::optional<long long>(v.get<long long>()) : std::nullopt;
}

// The entries of a list read by `read`, one per entry; none when it is no list.
template <class T, class Read>
std::vector<T> list(const json& j, const char* key, Read read) {
    std::vector<T> out;
    const json& v = member(j, key);
    if (v.is_array()) {
        for (const auto& e : v) read(e, out);
    }
    return out;
}

std::vector<std::string> texts(const json& j, const char* key) {
    return list<std::string>(j, key, [](const json& e, std::vector<std::string>& out) {
        if (e.is_string()) out.push_back(e.get<std::string>());
    });
}

std::vector<long long> integers(const json& j, const char* key) {
    return list<long long>(j, key, [](const json& e, std::vector<long long>& out) {
        if (e.is_number_integer()) out.push_back(e.get<long long>());
    });
}

WhetSection whet_section(const json& j) {
    WhetSection s;
    s.number = static_cast<int>(integer(j, "number").value_or(0));
    s.title = text(j, "title");
    s.kind = text(j, "kind");
    s.result = number(j, "result");
    s.result_text = text(j, "result_text");
    s.rate = number(j, "rate");
    s.seconds = number(j, "seconds");
    return s;
}

}  // namespace

void from_json(const json& j, WhetOutput& w) {
    w = WhetOutput{};
    w.precision = text(j, "precision");
    w.unattended = flag(j, "unattended");
    w.calibration = list<WhetCalibration>(j, "calibration", [](const json& e, auto& out) {
        out.push_back({number(e, "seconds").value_or(0), integer(e, "passes").value_or(0)});
    });
    w.passes = integer(j, "passes");
    w.compiler_label = text(j, "compiler_label");
    w.options_label = text(j, "options_label");
    w.sections = list<WhetSection>(
        j, "sections", [](const json& e, auto& out) { out.push_back(whet_section(e)); });
    w.mwips = number(j, "mwips");
    w.total_seconds = number(j, "total_seconds");
    w.wrong_answer = flag(j, "wrong_answer");
    w.problems = texts(j, "problems");
}

void from_json(const json& j, SortOutput& s) {
    s = SortOutput{};
    s.lengths = integers(j, "lengths");
    s.base_counts = integers(j, "base_counts");
    s.routines = list<SortRoutine>(j, "routines", [](const json& e, auto& out) {
        SortRoutine r;
        r.title = text(e, "title");
        r.id = text(e, "id");
        r.us_per_call =
            list<std::optional<double>>(e, "us_per_call", [](const json& t, auto& times) {
                times.push_back(t.is_number() ? std::optional<double>(t.get<double>())
                                              : std::nullopt);
            });
        out.push_back(std::move(r));
    });
    s.error_lines = texts(j, "error_lines");
    s.problems = texts(j, "problems");
}

}  // namespace benchkit
