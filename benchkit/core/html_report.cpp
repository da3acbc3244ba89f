/*
 * Turns a Comparison of benchmark runs into one HTML page with its style sheet, figures and
 * drawing script inside it. comparison_html first has html_chart_data gather the chart figures as
 * JSON, then writes the page from top to bottom into a string stream. The charts are drawn in the
 * browser: the C++ code writes empty boxes marked data-slot, and the script at the end of the page
 * finds them by name and fills them from the embedded JSON. A run is identified throughout by its
 * position in c.runs, which selects its colour, its table column, its entry in each value list and
 * the chart marks that a click on its card hides.
 */
#include "core/html_report.h"

#include <cstdio>
#include <sstream>

#include "core/copies_report.h"
#include "core/figures.h"
#include "core/result_writers.h"

namespace benchkit {
using nlohmann::json;

namespace {

// One colour per run, the same in every chart, card and legend.
const char* const run_palette[] = {"#4269d0", "#efb118", "#ff725c", "#6cc5b0", "#3ca951",
                                   "#ff8ab7", "#a463f2", "#97bbf5", "#9c6b4e", "#9498a0"};
// Element count of the array, total bytes over bytes per pointer, so adding a colour above needs
// no second edit.
constexpr std::size_t palette_size = sizeof run_palette / sizeof run_palette[0];

// Wraps round when there are more runs than colours: with ten entries, run 10 gets the colour of
// run 0. The script's colour() applies the same modulo to the palette sent in the JSON, and the
// two must stay alike or cards and legend would no longer match the charts.
const char* run_colour(std::size_t run) { return run_palette[run % palette_size]; }

}  // namespace

// Works through the input once, character by character, so the ampersand of an entity just written
// is not escaped again: "a<b" becomes "a&lt;b". The apostrophe passes through unchanged, so an
// attribute that takes this output has to be delimited by double quotes. Bytes of multi-byte UTF-8
// characters match none of the cases and are copied as they are.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

namespace {

// Writes one entry per input value, missing ones included, because the script finds a run's value
// by its index. Dropping an empty value here would shift the later runs onto the wrong label and
// colour.
json values_json(const std::vector<std::optional<double>>& values) {
    json list = json::array();
    for (const auto& v : values) list.push_back(json_number(v));
    return list;
}

// Runs parallel to values_json, entry for entry. The texts are formatted here and not in the
// script, by the same calls that number_cell uses, so a chart and the table show a figure in the
// same form.
json texts_json(const std::vector<std::optional<double>>& values, const std::string& unit) {
    json list = json::array();
    for (const auto& v : values) list.push_back(format_figure(json_number(v), unit));
    return list;
}

// Builds the object that the script's barChart draws: values set the bar lengths, texts and ratios
// are printed beside the bars, and the three lists share the run index. Bars are scaled to the
// largest value in the row, so with 2000 and 3000 the second bar fills the available span and the
// first takes two thirds of it.
json bar_json(const std::string& id, const std::string& title, const std::string& better,
              const FigureRow& row) {
    json ratios = json::array();
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        // The first run is the base of the ratios and a missing value has none, so both get an
        // empty string. The script takes that as false and leaves the ratio out of the label and
        // the tooltip, while the list keeps its full length.
        ratios.push_back(i == 0 || !row.values[i] ? "" : format_ratio(ratio_to_first(row, i)));
    }
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. Each line therefore has to remain a key and value pair.
    return {{"id", id},
            {"title", title},
            {"unit", row.unit},
            {"better", better},
            {"values", values_json(row.values)},
            {"texts", texts_json(row.values, row.unit)},
            {"ratios", ratios}};
}

}  // namespace

std::string script_safe(const std::string& json_text) {
    std::string out;
    for (char ch : json_text) {
        if (ch == '<')
            out += "\\u003c";
        else
            out += ch;
    }
    return out;
}

namespace {

// Several rules here work together with the markup and the script. The --c property is set inline
// on each run card and legend entry, the classes "on" and "off" are toggled by clicks, and
// data-show on the sort grid decides which of the two chart views is displayed. Renaming any of
// these means changing the other places as well. The text goes into a style element as it stands,
// so it must not contain that element's closing tag.
const char* page_style = R"CSS(
:root { --ink: #1d2430; --muted: #5b6575; --line: #d9dee6; --card: #ffffff; --page: #f3f5f8;
        --bad: #b42318; --bad-bg: #fde8e6; --good: #1a7f37; --good-bg: #e6f4ea; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--page); color: var(--ink);
       font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", sans-serif; }
header { background: var(--card); border-bottom: 1px solid var(--line); padding: 18px 32px 14px; }
header h1 { margin: 0 0 4px; font-size: 22px; }
header p { margin: 0; color: var(--muted); }
main { max-width: 1480px; margin: 0 auto; padding: 20px 32px 48px; }
h2 { font-size: 17px; margin: 28px 0 10px; }
.notes { margin: 0 0 12px; padding-left: 18px; color: var(--muted); }
.runs { display: grid; grid-template-columns: repeat(auto-fill, minmax(290px, 1fr)); gap: 10px; }
.run { background: var(--card); border: 1px solid var(--line); border-left: 6px solid var(--c);
       border-radius: 8px; padding: 9px 12px; cursor: pointer; user-select: none; }
.run.off { opacity: .45; }
.run .name { font-weight: 650; font-size: 15px; }
.run .what, .run .detail { color: var(--muted); font-size: 12.5px; overflow-wrap: anywhere; }
.badge { display: inline-block; border-radius: 10px; padding: 0 8px; font-size: 12px; margin: 4px 4px 0 0; }
.badge.good { background: var(--good-bg); color: var(--good); }
.badge.bad { background: var(--bad-bg); color: var(--bad); font-weight: 600; }
.badge.warn { background: #fff4d6; color: #8a5a00; }
.grid { display: grid; gap: 14px; }
.grid.three { grid-template-columns: repeat(auto-fill, minmax(390px, 1fr)); }
.grid.four { grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); }
.grid.two { grid-template-columns: repeat(auto-fill, minmax(560px, 1fr)); }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 12px 14px; }
.card h3 { margin: 0 0 2px; font-size: 14.5px; }
.card .sub { color: var(--muted); font-size: 12px; margin-bottom: 6px; }
svg.chart { display: block; width: 100%; height: auto; }
svg text { font-family: inherit; fill: var(--ink); }
svg .axis text, svg .ratio, svg .na { fill: var(--muted); }
svg .grid-line { stroke: #e6e9ef; }
svg .axis-line { stroke: #9aa3b1; }
svg .line { fill: none; stroke-width: 2; }
svg .point { stroke: #fff; stroke-width: 1; }
svg .line.baseline { stroke-dasharray: 5 4; stroke-width: 1.5; }
.sort-grid[data-show="absolute"] svg[data-view="relative"],
.sort-grid[data-show="relative"] svg[data-view="absolute"] { display: none; }
.view-switch { display: inline-flex; border: 1px solid var(--line); border-radius: 6px; overflow: hidden; }
.view-switch button { font: inherit; font-size: 13px; border: 0; background: var(--card); padding: 4px 12px;
                      cursor: pointer; color: var(--muted); }
.view-switch button.on { background: var(--ink); color: #fff; }
table { border-collapse: collapse; background: var(--card); font-size: 12px;
        font-variant-numeric: tabular-nums; }
th, td { border: 1px solid var(--line); padding: 3px 6px; text-align: right; white-space: nowrap; }
th { background: #eef1f5; position: sticky; top: 0; }
td.text, th.text { text-align: left; }
td.flag { background: var(--bad-bg); color: var(--bad); font-weight: 600; }
td .note { display: block; font-size: 11.5px; color: var(--muted); }
td.same .note { color: var(--good); }
td.flag .note { color: var(--bad); }
td .ratio { color: var(--muted); }
tbody tr:nth-child(even) td:not(.flag) { background: #f9fafb; }
.table-wrap { overflow-x: auto; border-radius: 8px; border: 1px solid var(--line); }
.table-wrap table { border: none; }
details summary { cursor: pointer; font-weight: 600; margin: 6px 0; }
#render-errors { color: var(--bad); font-weight: 600; }
.sort-bar { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 24px; margin: 0 0 10px; }
.legend { display: flex; flex-wrap: wrap; gap: 6px 16px; font-size: 13px; }
.legend span::before { content: ""; display: inline-block; width: 18px; height: 4px;
                       background: var(--c); margin-right: 6px; vertical-align: middle; border-radius: 2px; }
)CSS";

// Draws every chart from the embedded figures. Each drawn mark carries data-run and the value
// text it shows, so that a test can read back what the page drew.
const char* page_script = R"JS(
(function () {
  'use strict';
  var root = document.documentElement;
  window.addEventListener('error', function (e) {
    root.setAttribute('data-rendered', 'failed');
    document.getElementById('render-errors').textContent = 'The charts could not be drawn: ' + e.message;
  });
  var NS = 'http://www.w3.org/2000/svg';
  var data = JSON.parse(document.getElementById('benchkit-data').textContent);
  var runs = data.runs;
  function colour(i) { return data.palette[i % data.palette.length]; }
  function el(tag, attrs, parent, text) {
    var e = document.createElementNS(NS, tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function known(v) { return v !== null && v !== undefined && isFinite(v); }
  // Drawn at the width of its box, so that text keeps its size.
  function widthOf(box, fallback) { var w = box.clientWidth; return w >= 240 ? w : fallback; }
  function svg(id, width, height, label, view) {
    var s = el('svg', {viewBox: '0 0 ' + width + ' ' + height, width: width, height: height,
                       'class': 'chart', 'data-chart': id, role: 'img', 'aria-label': label});
    if (view) s.setAttribute('data-view', view);
    return s;
  }
  function textWidth(text, font) { return String(text).length * font * 0.6; }

  // Horizontal bars, one per run, the longest for the largest value.
  function barChart(box, chart, compact) {
    var font = compact ? 11 : 12.5, rowH = compact ? 21 : 27, top = 3;
    var width = widthOf(box, compact ? 320 : 420);
    var left = 10, right = 10;
    runs.forEach(function (r, i) {
      left = Math.max(left, textWidth(r.label, font) + 10);
      right = Math.max(right, textWidth(chart.texts[i] + ' ' + chart.ratios[i], font) + 14);
    });
    var height = top * 2 + rowH * runs.length;
    var s = svg(chart.id, width, height, chart.title);
    var max = 0;
    chart.values.forEach(function (v) { if (known(v) && v > max) max = v; });
    var span = Math.max(width - left - right, 20);
    chart.values.forEach(function (v, i) {
      var y = top + i * rowH, mid = y + rowH / 2;
      var g = el('g', {'data-run-index': i}, s);
      el('text', {x: left - 8, y: mid, 'text-anchor': 'end', 'dominant-baseline': 'central',
                  'font-size': font}, g, runs[i].label);
      if (!known(v)) {
        el('text', {x: left + 4, y: mid, 'class': 'na', 'dominant-baseline': 'central',
                    'font-size': font}, g, 'n/a');
        return;
      }
      var w = max > 0 ? span * v / max : 0;
      var bar = el('rect', {x: left, y: y + 3, width: Math.max(w, 1.5), height: rowH - 6, rx: 3,
                            fill: colour(i), 'class': 'bar', 'data-run': runs[i].label,
                            'data-value': chart.texts[i]}, g);
      el('title', {}, bar, runs[i].label + ': ' + chart.texts[i] + ' ' + chart.unit +
         (chart.ratios[i] ? ', ' + chart.ratios[i] + ' of ' + runs[0].label : ''));
      var t = el('text', {x: left + w + 6, y: mid, 'dominant-baseline': 'central',
                          'font-size': font, 'class': 'value'}, g);
      el('tspan', {}, t, chart.texts[i]);
      if (chart.ratios[i]) el('tspan', {'class': 'ratio', dx: 6}, t, chart.ratios[i]);
    });
    box.appendChild(s);
  }

  function lengthText(k) {
    var v = Math.pow(10, k);
    if (k >= 6) return (v / 1e6) + 'M';
    if (k >= 3) return (v / 1e3) + 'k';
    return k >= 0 ? String(v) : v.toFixed(-k);
  }
  function ratioText(k) {
    var v = Math.pow(2, k);
    return (k >= 0 ? String(v) : v.toFixed(-k).replace(/0+$/, '')) + 'x';
  }

  // A chart with a logarithmic length axis. view 'absolute': microseconds per call, log10
  // axis; view 'relative': time over the first run's time, log2 axis.
  function sortChart(box, routine, lengths, yDomain, view) {
    var width = widthOf(box, 560), height = 300, m = {l: 58, r: 12, t: 10, b: 42};
    var relative = view === 'relative';
    var s = svg('sort-' + routine.id + (relative ? '-relative' : ''), width, height,
                'sortbench ' + routine.title, view);
    var base = relative ? 2 : 10;
    function log(v) { return Math.log(v) / Math.log(base); }
    var xd = [Math.log10(lengths[0]), Math.log10(lengths[lengths.length - 1])];
    if (xd[1] <= xd[0]) xd[1] = xd[0] + 1;
    function x(n) { return m.l + (Math.log10(n) - xd[0]) / (xd[1] - xd[0]) * (width - m.l - m.r); }
    function y(v) { return height - m.b - (log(v) - yDomain[0]) / (yDomain[1] - yDomain[0]) * (height - m.t - m.b); }
    var axis = el('g', {'class': 'axis'}, s);
    for (var k = Math.ceil(xd[0]); k <= Math.floor(xd[1]); k++) {
      var gx = x(Math.pow(10, k));
      el('line', {x1: gx, x2: gx, y1: m.t, y2: height - m.b, 'class': 'grid-line'}, axis);
      el('text', {x: gx, y: height - m.b + 15, 'text-anchor': 'middle', 'font-size': 11}, axis, lengthText(k));
    }
    for (var j = yDomain[0]; j <= yDomain[1]; j++) {
      var gy = y(Math.pow(base, j));
      el('line', {x1: m.l, x2: width - m.r, y1: gy, y2: gy, 'class': relative && j === 0 ? 'axis-line' : 'grid-line'}, axis);
      el('text', {x: m.l - 6, y: gy, 'text-anchor': 'end', 'dominant-baseline': 'central', 'font-size': 11},
         axis, relative ? ratioText(j) : lengthText(j));
    }
    el('line', {x1: m.l, x2: m.l, y1: m.t, y2: height - m.b, 'class': 'axis-line'}, axis);
    el('line', {x1: m.l, x2: width - m.r, y1: height - m.b, y2: height - m.b, 'class': 'axis-line'}, axis);
    el('text', {x: (m.l + width - m.r) / 2, y: height - 6, 'text-anchor': 'middle', 'font-size': 11.5}, axis, 'array length (elements)');
    var mid = (m.t + height - m.b) / 2;
    el('text', {x: 13, y: mid, 'text-anchor': 'middle', 'font-size': 11.5, transform: 'rotate(-90 13 ' + mid + ')'},
       axis, relative ? 'relative to ' + runs[0].label + ' (above 1: slower)' : 'microseconds per call');
    routine.series.forEach(function (times, i) {
      var pts = [];
      lengths.forEach(function (n, q) {
        var v = times[q];
        if (relative) {
          var b = routine.series[0][q];
          v = known(v) && known(b) && b > 0 ? v / b : null;
        }
        if (known(v) && v > 0) pts.push([n, v]);
      });
      if (!pts.length) return;
      var g = el('g', {'data-run-index': i}, s);
      var d = pts.map(function (p, q) { return (q ? 'L' : 'M') + x(p[0]).toFixed(1) + ' ' + y(p[1]).toFixed(1); }).join(' ');
      el('path', {d: d, stroke: colour(i), 'class': 'line' + (relative && i === 0 ? ' baseline' : ''),
                  'data-run': runs[i].label, 'data-routine': routine.id,
                  'data-points': pts.map(function (p) { return p[0] + ':' + p[1]; }).join(' ')}, g);
      pts.forEach(function (p) {
        var c = el('circle', {cx: x(p[0]), cy: y(p[1]), r: 2.6, fill: colour(i), 'class': 'point'}, g);
        el('title', {}, c, runs[i].label + ', ' + routine.title + ', ' + p[0] + ' elements: ' +
           (relative ? p[1].toFixed(3) + ' x ' + runs[0].label + "'s time" : p[1] + ' us per call'));
      });
    });
    box.appendChild(s);
  }

  // Whole decades (or doublings) around every positive value that `each` hands over.
  function domain(each, base) {
    var lo = Infinity, hi = -Infinity;
    each(function (v) { if (known(v) && v > 0) { lo = Math.min(lo, v); hi = Math.max(hi, v); } });
    if (!isFinite(lo)) return [0, 1];
    var d = [Math.floor(Math.log(lo) / Math.log(base) + 1e-9), Math.ceil(Math.log(hi) / Math.log(base) - 1e-9)];
    if (d[1] <= d[0]) d[1] = d[0] + 1;
    return d;
  }

  function slot(name) { return document.querySelector('[data-slot="' + name + '"]'); }

  data.bars.forEach(function (b) { var box = slot(b.id); if (box) barChart(box, b, false); });
  data.sections.forEach(function (sec) { var box = slot('section-' + sec.number); if (box) barChart(box, sec, true); });
  var sort = data.sort;
  if (sort.routines.length) {
    var absolute = domain(function (take) {
      sort.routines.forEach(function (r) { r.series.forEach(function (t) { t.forEach(take); }); });
    }, 10);
    var relative = domain(function (take) {
      sort.routines.forEach(function (r) {
        r.series.forEach(function (t) {
          t.forEach(function (v, q) { var b = r.series[0][q]; if (known(v) && known(b) && b > 0) take(v / b); });
        });
      });
    }, 2);
    if (relative[0] > 0) relative[0] = 0;
    if (relative[1] < 0) relative[1] = 0;
    sort.routines.forEach(function (r) {
      var box = slot('sort-' + r.id);
      if (!box) return;
      sortChart(box, r, sort.lengths, absolute, 'absolute');
      if (runs.length > 1) sortChart(box, r, sort.lengths, relative, 'relative');
    });
  }
  Array.prototype.forEach.call(document.querySelectorAll('.view-switch button'), function (button) {
    button.addEventListener('click', function () {
      document.querySelector('.sort-grid').setAttribute('data-show', button.getAttribute('data-view'));
      Array.prototype.forEach.call(document.querySelectorAll('.view-switch button'), function (b) {
        b.classList.toggle('on', b === button);
      });
    });
  });

  // A click on a run's card hides or shows that run in every chart.
  var style = document.createElement('style');
  document.head.appendChild(style);
  var hidden = {};
  function restyle() {
    style.textContent = Object.keys(hidden).filter(function (k) { return hidden[k]; }).map(function (k) {
      return 'svg [data-run-index="' + k + '"] { display: none; }';
    }).join('\n');
  }
  Array.prototype.forEach.call(document.querySelectorAll('.run[data-run-index]'), function (card) {
    card.addEventListener('click', function () {
      var k = card.getAttribute('data-run-index');
      hidden[k] = !hidden[k];
      card.classList.toggle('off', hidden[k]);
      restyle();
    });
  });
  root.setAttribute('data-rendered', 'yes');
})();
)JS";

// Writes one card per run, in run order. Besides describing the run, the card is a switch: the
// script attaches a click handler to each element of class "run" that has a data-run-index.
void write_run_cards(std::ostringstream& out, const Comparison& c) {
    out << "<div class=\"runs\">\n";
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const RunColumn& r = c.runs[i];
        // The index must equal the run's position in the JSON lists, since the script puts the
        // same number on the groups it draws and hides them through a style rule that selects on
        // it. The colour goes into --c, from which the style sheet takes the card's left border.
        out << "<div class=\"run\" data-run-index=\"" << i << "\" style=\"--c: " << run_colour(i)
            << "\" title=\"" << html_escape(r.source) << " (click: hide or show in the charts)\">"
            << "<div class=\"name\">" << html_escape(r.label) << "</div>";
        if (!r.description.empty())
            out << "<div class=\"what\">" << html_escape(r.description) << "</div>";
        out << "<div class=\"detail\">" << html_escape(join({r.compiler, r.build_type}, ", "))
            << "</div>"
            << "<div class=\"detail\">" << html_escape(r.flags) << "</div>";
        // The line appears when at least one of the two labels is set.
        if (!r.compiler_label.empty() || !r.options_label.empty()) {
            out << "<div class=\"detail\">whetbench labels: " << html_escape(r.compiler_label);
            // The options label is left out when it merely repeats the flags, which the line above
            // already shows.
            if (r.options_label != r.flags) out << " / " << html_escape(r.options_label);
            out << "</div>";
        }
        out << "<div class=\"detail\">" << html_escape(join({r.hostname, r.folder}, " · "))
            << "</div>";
        // Passing or failing validation gives exactly one badge, and the failed one counts the
        // entries in failures. The second branch is a std::string, so the conditional yields a
        // string in both cases.
        out << (r.validation_passed ? "<span class=\"badge good\">validation passed</span>"
                                    : "<span class=\"badge bad\">validation FAILED (" +
                                          std::to_string(r.failures.size()) + ")</span>");
        // Independent of the validation badge: a run can show "validation passed" and still have
        // its Result column flagged. The individual flags go into the tooltip, joined by
        // semicolons.
        if (r.flagged()) {
            out << "<span class=\"badge bad\" title=\"" << html_escape(join(r.result_flags, "; "))
                << "\">Result column FLAGGED</span>";
        }
        for (const auto& w : r.warnings)
            out << "<span class=\"badge warn\">" << html_escape(w) << "</span>";
        out << "</div>\n";
    }
    out << "</div>\n";
}

// Builds one table cell from up to three parts: the figure, its cv and its ratio to the first run.
// It indexes both row.values and row.cv by run without a bounds check, so both lists need an entry
// for that run, even if the entry is empty.
std::string number_cell(const FigureRow& row, std::size_t run) {
    std::string text = html_escape(format_figure(json_number(row.values[run]), row.unit));
    // The cv is held as a fraction and shown as a percentage, so 0.012 is formatted from 1.2. An
    // empty cv adds nothing to the cell.
    if (row.cv[run]) {
        text += " <span class=\"ratio\">cv " +
                format_figure(json_number(*row.cv[run] * 100.0), "%") + "%</span>";
    }
    // The first run would only be compared with itself, and a missing value has nothing to
    // compare, so neither gets a ratio.
    if (run > 0 && row.values[run]) {
        text += " <span class=\"ratio\">" + html_escape(format_ratio(ratio_to_first(row, run))) +
                "</span>";
    }
    return "<td>" + text + "</td>";
}

void write_result_table(std::ostringstream& out, const Comparison& c) {
    out << "<div class=\"table-wrap\"><table class=\"results\"><thead><tr><th "
           "class=\"text\">section</th>"
           "<th>reference</th><th>tolerance</th>";
    for (const auto& r : c.runs) out << "<th>" << html_escape(r.label) << "</th>";
    out << "</tr></thead><tbody>\n";
    for (const auto& row : c.whet_results) {
        // The format prints 17 decimals. With the point and the terminating zero that leaves room
        // for 45 characters of sign and integer digits, and snprintf cuts off anything longer
        // instead of writing past the end.
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.17f", row.reference);
        out << "<tr><td class=\"text\">" << html_escape(row.title) << "</td><td>" << reference
            << "</td><td>" << format_tolerance(row.tolerance) << "</td>";
        for (const auto& cell : row.cells) {
            // A run without this result still takes up a cell; skipping it would move the later
            // runs one column to the left.
            if (!cell.present) {
                out << "<td>n/a</td>";
                continue;
            }
            // The kind becomes the cell's CSS class. "near" has no rule of its own in page_style
            // and so keeps the muted default for notes, while "same" and "flag" change the
            // colours.
            std::string note, kind = "near";
            if (cell.relative_difference) {
                char text[48];
                // Only a difference of exactly zero counts as equal to the reference. Anything
                // else is printed with one decimal in exponent form, so 0.0000000032 reads
                // "3.2e-09 off". Without a relative difference this whole step is passed over and
                // the note stays empty.
                if (*cell.relative_difference == 0) {
                    std::snprintf(text, sizeof text, "= reference");
                    kind = "same";
                } else {
                    std::snprintf(text, sizeof text, "%.1e off", *cell.relative_difference);
                }
                note = text;
            }
            // Comes after the comparison above so that the flag overrides "same" or "near" and its
            // words follow the difference, as in "3.2e-09 off, beyond the tolerance". The verdict
            // is taken from the cell and not worked out again from row.tolerance.
            if (cell.flagged) {
                kind = "flag";
                note += ", beyond the tolerance";
            }
            out << "<td class=\"" << kind << "\">" << html_escape(cell.text)
                << "<span class=\"note\">" << html_escape(note) << "</span></td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n";
}

// Writes one row per figure and one column per run, with number_cell filling in the cells.
void write_all_figures(std::ostringstream& out, const Comparison& c) {
    out << "<div class=\"table-wrap\"><table class=\"figures\"><thead><tr><th "
           "class=\"text\">program</th>"
           "<th class=\"text\">figure</th><th class=\"text\">unit</th>";
    for (const auto& r : c.runs) out << "<th>" << html_escape(r.label) << "</th>";
    out << "</tr></thead><tbody>\n";
    for (const auto& f : c.figures) {
        // Figures that is_result_figure picks out are left to write_result_table, which sets them
        // against the reference and the tolerance.
        if (is_result_figure(f)) continue;
        out << "<tr><td class=\"text\">" << html_escape(f.program) << "</td><td class=\"text\">"
            << html_escape(f.figure) << "</td><td class=\"text\">" << html_escape(f.unit)
            << "</td>";
        // Counts over the runs and not over f.values, to match the headings. Each figure row must
        // therefore hold a value and a cv entry, possibly empty, for every run.
        for (std::size_t i = 0; i < c.runs.size(); ++i) out << number_cell(f, i);
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n";
}

// Describes one headline bar chart. The program and figure fields are the key for find_figure, and
// the id ties three things together: the chart's JSON object, the card's data-slot and the
// data-chart mark on the drawn SVG. The better text goes into the JSON, the subtitle under the
// card's heading.
struct BarSpec {
    const char* id;
    const char* program;
    const char* figure;
    const char* title;
    const char* better;
    const char* subtitle;
};

// A further entry is enough to add a headline chart, since html_chart_data and comparison_html
// both loop over this table. Ids have to be unique and must not clash with the "section-" and
// "sort-" slot names, because the script draws into the first element that matches.
const BarSpec bar_specs[] = {
    {"mwips", "whetbench", "mwips", "whetbench MWIPS", "higher is better",
     "MWIPS, higher is better"},
    {"dmips", "dhrybench", "dmips", "dhrybench DMIPS", "higher is better",
     "DMIPS, higher is better"},
    {"resize", "resizebench", "ms_per_call", "resizebench, 640x480 to 1920x1080", "lower is better",
     "milliseconds per call, lower is better"},
};

}  // namespace

// Collects all that the script needs in order to draw. The runs list fixes the order, and each
// per-run list below follows it. Benchmarks that were not run simply leave their list short or
// empty, which the script copes with by drawing no chart.
json html_chart_data(const Comparison& c) {
    json runs = json::array();
    for (const auto& r : c.runs) {
        runs.push_back({{"label", r.label},
                        {"description", r.description},
                        {"passed", r.validation_passed},
                        {"flagged", r.flagged()}});
    }
    json bars = json::array();
    for (const auto& b : bar_specs) {
        // A figure that find_figure does not find is left out here, and as comparison_html makes
        // its headline cards from this list, no empty card appears for it either.
        if (const FigureRow* f = find_figure(c, b.program, b.figure)) {
            bars.push_back(bar_json(b.id, b.title, b.better, *f));
        }
    }
    json sections = json::array();
    for (const auto& s : c.whet_sections) {
        // A temporary row that lets the section rates go through bar_json, which reads only the
        // unit and the values. Its cv list is empty, so this row must not be handed to
        // number_cell, which looks up a cv for the run.
        FigureRow rate{"whetbench", "N" + std::to_string(s.number) + ".rate", s.kind, s.rate, {}};
        json item =
            bar_json("section-" + std::to_string(s.number), s.title, "higher is better", rate);
        // The script finds the box for a section by this number, as "section-" plus the number,
        // and comparison_html writes its data-slot names in the same way.
        item["number"] = s.number;
        sections.push_back(item);
    }
    json routines = json::array();
    // Each routine holds a list of times per run, and each of those has one entry per array
    // length. The script works out one pair of axis ranges over all routines, rounded outwards to
    // whole powers: times from 0.5 to 300 microseconds give an axis from 0.1 to 1000, and ratios
    // from 0.8 to 1.5 give one from 0.5x to 2x. One extreme value therefore widens every panel.
    for (const auto& r : c.sort_routines) {
        json series = json::array();
        // Entry q of a list belongs to entry q of sort_lengths, so missing times must keep their
        // place. The script skips them when drawing, and the line then runs straight between the
        // neighbouring points.
        for (const auto& times : r.us_per_call) series.push_back(values_json(times));
        routines.push_back({{"id", r.id}, {"title", r.title}, {"series", series}});
    }
    // Sent along with the data so that the colours are defined in one place only.
    json palette = json::array();
    for (const char* colour : run_palette) palette.push_back(colour);
    // The sort charts take the first and last entries of lengths as the ends of their logarithmic
    // axis, so the lengths have to be positive and in ascending order. The script reads these keys
    // by name, and a renamed key has to be changed there too.
    return {{"runs", runs},
            {"palette", palette},
            {"bars", bars},
            {"sections", sections},
            {"sort", {{"lengths", c.sort_lengths}, {"routines", routines}}}};
}

// Writes the whole page and returns it as a string. Blocks without data are left out along with
// their headings, whereas the run cards and the table of all figures are written in any case. An
// empty comparison still gives a complete page, titled "0 runs".
std::string comparison_html(const Comparison& c) {
    // Built once and used twice, for the headline cards and for the embedded JSON, so that cards
    // and charts cannot disagree. Because the object is const, looking up a key with [] requires
    // that the key exists.
    const json data = html_chart_data(c);
    std::ostringstream out;
    std::string title = "benchkit compare: " + std::to_string(c.runs.size()) +
                        (c.runs.size() == 1 ? " run" : " runs");
    std::vector<std::string> labels;
    for (const auto& r : c.runs) labels.push_back(r.label);

    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>" << html_escape(title) << "</title>\n<style>" << page_style
        << "</style>\n</head>\n<body>\n";
    out << "<header><h1>" << html_escape(title) << "</h1><p>" << html_escape(join(labels, " · "));
    // Guards the uses of runs[0] below, which would read past the end of an empty list.
    if (!c.runs.empty()) {
        out << ". Ratios are to the first run, " << html_escape(c.runs[0].label) << ".";
        bool one_machine = true;
        // Stays true only if every run has the same machine text as the first; one different run
        // is enough to drop the machine from the header. With a single run the condition holds at
        // once.
        for (const auto& r : c.runs) one_machine = one_machine && r.machine == c.runs[0].machine;
        if (one_machine)
            out << " Machine: " << html_escape(join({c.runs[0].hostname, c.runs[0].machine}, ": "))
                << ".";
    }
    // The script's error handler writes its message into this element, so it has to come before
    // the script in the page. The handler also sets data-rendered to "failed" on the root element,
    // while a run that reaches the end of the script sets it to "yes".
    out << "</p></header>\n<main>\n<div id=\"render-errors\"></div>\n";
    if (!c.notes.empty()) {
        out << "<ul class=\"notes\">";
        for (const auto& n : c.notes) out << "<li>" << html_escape(n) << "</li>";
        out << "</ul>\n";
    }
    out << "<h2 id=\"runs\">Runs</h2>\n";
    write_run_cards(out, c);

    if (!data["bars"].empty()) {
        out << "<h2 id=\"headline\">Headline figures</h2>\n<div class=\"grid three\">\n";
        for (const auto& b : data["bars"]) {
            const std::string id = b["id"];
            // The JSON object does not carry the subtitle, so the matching entry of bar_specs is
            // looked up again by id. The pointer starts as null, and without a match the subtitle
            // is left blank.
            const BarSpec* chart = nullptr;
            for (const auto& s : bar_specs) {
                if (id == s.id) chart = &s;
            }
            // The innermost div stays empty here; the script looks it up by its data-slot and
            // appends the chart to it.
            out << "<div class=\"card\"><h3>" << html_escape(b["title"])
                << "</h3><div class=\"sub\">" << html_escape(chart ? chart->subtitle : "")
                << "</div><div data-slot=\"" << html_escape(id) << "\"></div></div>\n";
        }
        out << "</div>\n";
    }

    // Inserted without escaping, since the function returns markup. It is given the full palette
    // so that its part of the page can use the same run colours.
    out << copies_comparison_html(c, {std::begin(run_palette), std::end(run_palette)});

    // The section charts and the Result table stand or fall together: with no sections, neither is
    // written, whatever whet_results holds.
    if (!c.whet_sections.empty()) {
        out << "<h2 id=\"sections\">whetbench sections</h2>\n<div class=\"grid four\">\n";
        for (const auto& s : c.whet_sections) {
            out << "<div class=\"card\"><h3>" << html_escape(s.title) << "</h3><div class=\"sub\">"
                << html_escape(s.kind) << ", higher is better</div>"
                << "<div data-slot=\"section-" << s.number << "\"></div></div>\n";
        }
        out << "</div>\n<h2 id=\"results\">whetbench Result column</h2>\n";
        out << "<p class=\"sub\">Each section's Result may differ from the reference arithmetic by "
               "its relative tolerance at most: the trailing digits in which the evaluation "
               "variants differ.</p>\n";
        write_result_table(out, c);
    }

    if (!c.sort_routines.empty()) {
        out << "<h2 id=\"sort\">sortbench: time per call against array length</h2>\n"
               "<p class=\"sub\">Both axes logarithmic, one line per run; all panels share their "
               "axes.</p>\n";
        out << "<div class=\"sort-bar\">";
        // The switch is offered only when there is a second run to compare. The script uses the
        // same condition for drawing the relative charts; if the two differed, the button could
        // switch to panels with nothing in them.
        if (c.runs.size() > 1) {
            out << "<div class=\"view-switch\"><button data-view=\"absolute\" class=\"on\">"
                   "microseconds per call</button><button data-view=\"relative\">relative to "
                << html_escape(c.runs[0].label) << "</button></div>";
        }
        out << "<div class=\"legend\">";
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            out << "<span style=\"--c: " << run_colour(i) << "\">" << html_escape(c.runs[i].label)
                << "</span>";
        }
        // The starting view has to agree with the button that is given the class "on" above. Both
        // views are drawn into the page at load, and a click changes only this attribute, upon
        // which the style sheet hides one and shows the other.
        out << "</div></div>\n<div class=\"grid two sort-grid\" data-show=\"absolute\">\n";
        for (const auto& r : c.sort_routines) {
            // The slot name is "sort-" plus the routine's id, the same id that html_chart_data
            // puts in the JSON.
            out << "<div class=\"card\"><h3>" << html_escape(r.title)
                << "</h3><div data-slot=\"sort-" << html_escape(r.id) << "\"></div></div>\n";
        }
        out << "</div>\n";
    }

    out << "<h2 id=\"figures\">All figures</h2>\n<details open><summary>Every figure of every run, "
           "with the ratio "
           "to the first run</summary>\n";
    write_all_figures(out, c);
    out << "</details>\n</main>\n";
    // The order matters: the script runs as soon as it is parsed, so the boxes and the JSON
    // element must already be in the page. The type application/json stops the browser from
    // executing the data. By default dump() throws if a string is not valid UTF-8, so labels,
    // descriptions and titles have to be. The drawing script is inserted as it stands and must not
    // contain a closing script tag.
    out << "<script type=\"application/json\" id=\"benchkit-data\">" << script_safe(data.dump())
        << "</script>\n<script>" << page_script << "</script>\n</body>\n</html>\n";
    return out.str();
}

}  // namespace benchkit
