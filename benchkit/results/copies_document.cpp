// The "copies" part of the results document: runs of several copies at once.
#include "results/document.h"
#include "results/part_io.h"

namespace benchkit {

using nlohmann::json;

namespace part_io {

// The members overloads differ only in their part_of constraint, which selects the list for a
// part's type; unconstrained they would be redefinitions of one template. Each string is the key
// in the document, so changing one affects results files already written, while renaming the C++
// member does not.
template <class V, part_of<RecordedCpu> P>
void members(V& v, P& p) {
    v("cpu", p.cpu);
    v("package", p.package);
    v("node", p.node);
    v("core_cpus", p.core_cpus);
}

template <class V, part_of<RecordedSharedCache> P>
void members(V& v, P& p) {
    v("level", p.level);
    v("type", p.type);
    v("size", p.size);
    v("cpus", p.cpus);
}

template <class V, part_of<RecordedNode> P>
void members(V& v, P& p) {
    v("node", p.node);
    v("cpus", p.cpus);
}

template <class V, part_of<RecordedCopiesTopology> P>
void members(V& v, P& p) {
    v("source", p.source);
    v("cpus", p.cpus);
    v("cores", p.cores);
    v("smt_siblings", p.smt_siblings);
    v("caches", p.caches);
    v("nodes", p.nodes);
}

template <class V, part_of<RecordedWindow> P>
void members(V& v, P& p) {
    v("start_seconds", p.start_seconds);
    v("end_seconds", p.end_seconds);
    v("seconds", p.seconds);
}

template <class V, part_of<RecordedCopy> P>
void members(V& v, P& p) {
    v("copy", p.copy);
    // May be unset; point_of then reports -1 as the slowest CPU.
    v("cpu", p.cpu);
    v("folder", p.folder);
    v("stdout_file", p.stdout_file);
    v("stderr_file", p.stderr_file);
    v("started", p.started);
    v("start_error", p.start_error);
    v("exit_status", p.exit_status);
    v("signal", p.signal);
    v("timed_out", p.timed_out);
    v("file_error", p.file_error);
    v("interrupted_by", p.interrupted_by);
    v("started_seconds", p.started_seconds);
    v("ended_seconds", p.ended_seconds);
    v("wall_seconds", p.wall_seconds);
    v("cpu_seconds", p.cpu_seconds);
    v("outside_window_seconds", p.outside_window_seconds);
    v("outside_window_fraction", p.outside_window_fraction);
    v("outside_window", p.outside_window);
    v("passed", p.passed);
    v("figures", p.figures);
    v("parsed", p.parsed);
}

template <class V, part_of<RecordedScaling> P>
void members(V& v, P& p) {
    v("figure", p.figure);
    v("unit", p.unit);
    v("kind", p.kind);
    v("aggregate", p.aggregate);
    v("aggregate_unit", p.aggregate_unit);
    v("efficiency", p.efficiency);
    v("spread", p.spread);
    // A position counted from 1 in the program's copies list, not an index from 0. It may be
    // unset, and point_of then keeps 0.
    v("slowest_copy", p.slowest_copy);
    v("fastest_copy", p.fastest_copy);
    v.when_set("reason", p.reason);
    v.when_set("efficiency_reason", p.efficiency_reason);
}

template <class V, part_of<RecordedCountProgram> P>
void members(V& v, P& p) {
    v("arguments", p.arguments);
    // The member's name differs from its key because stdin is a macro in the C library.
    v("stdin", p.stdin_text);
    v("wall_seconds", p.wall_seconds);
    v("window", p.window);
    v("busy_processors", p.busy_processors);
    v("others_busy_processors", p.others_busy_processors);
    // Order matters here: point_of finds the slowest copy by its position in this list, without
    // looking at the copy's own number, so sorting the list would name the wrong CPU.
    v("copies", p.copies);
    v("scaling", p.scaling);
}

template <class V, part_of<RecordedCount> P>
void members(V& v, P& p) {
    // Here copies is the number run at once, whereas in a program's record the same key holds the
    // list of copies.
    v("copies", p.copies);
    v("cpus", p.cpus);
    // Keyed by program name, which is how program_at looks a record up.
    v("programs", p.programs);
}

template <class V, part_of<RecordedCopies> P>
void members(V& v, P& p) {
    v("requested", p.requested);
    v("ladder", p.ladder);
    v("cpus", p.cpus);
    v("cpus_from", p.cpus_from);
    v("placement", p.placement);
    // Stored once for all counts, while each copy carries its own seconds, fraction and flag for
    // the time outside the window.
    v("outside_window_limit", p.outside_window_limit);
    v("topology", p.topology);
    v("counts", p.counts);
}

}  // namespace part_io

// These stand outside part_io because the JSON library looks for conversions in the namespace of
// the type itself. A new part needs both a members list above and a line here.
BENCHKIT_PART_JSON(RecordedCpu)
BENCHKIT_PART_JSON(RecordedSharedCache)
BENCHKIT_PART_JSON(RecordedNode)
BENCHKIT_PART_JSON(RecordedCopiesTopology)
BENCHKIT_PART_JSON(RecordedWindow)
BENCHKIT_PART_JSON(RecordedCopy)
BENCHKIT_PART_JSON(RecordedScaling)
BENCHKIT_PART_JSON(RecordedCountProgram)
BENCHKIT_PART_JSON(RecordedCount)
BENCHKIT_PART_JSON(RecordedCopies)

}  // namespace benchkit
