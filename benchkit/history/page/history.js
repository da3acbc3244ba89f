// Draws the history page's charts from the series embedded in it: per headline figure and
// series (machine and build), each run's value as a point, the interval of its median as a
// band, and a marked line at each run where the level changed. Every drawn mark carries
// data-run, so that a test can find a run's marks and measure where they were drawn.
(function () {
  'use strict';
  var root = document.documentElement;
  window.addEventListener('error', function (e) {
    root.setAttribute('data-rendered', 'failed');
    document.getElementById('render-errors').textContent = 'The charts could not be drawn: ' + e.message;
  });
  var NS = 'http://www.w3.org/2000/svg';
  var data = JSON.parse(document.getElementById('history-data').textContent);
  var W = 760, H = 280, L = 80, R = 24, T = 16, B = 36;

  function svgEl(tag, attrs, parent) {
    var e = document.createElementNS(NS, tag);
    Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(e);
    return e;
  }
  function htmlEl(tag, attrs, parent, text) {
    var e = document.createElement(tag);
    Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  // Round steps of 1, 2 or 5 times a power of ten, about five of them over the range.
  function niceTicks(lo, hi) {
    var raw = (hi - lo) / 5, power = Math.pow(10, Math.floor(Math.log10(raw)));
    var step = [1, 2, 5, 10].map(function (m) { return m * power; })
                            .filter(function (s) { return s >= raw; })[0];
    var ticks = [];
    for (var v = Math.floor(lo / step) * step; v <= hi + step * 1e-9; v += step)
      ticks.push(Number(v.toPrecision(12)));
    if (ticks[ticks.length - 1] < hi) ticks.push(Number((ticks[ticks.length - 1] + step).toPrecision(12)));
    return ticks;
  }

  function drawSeries(s, parent) {
    var section = htmlEl('section', {'class': 'series', 'data-machine': s.machine, 'data-build': s.build}, parent);
    htmlEl('h3', {}, section, s.title + ' on ' + s.machine + ', build ' + s.build + ' (' + s.points.length + ' runs)');
    var all = [];
    s.points.forEach(function (p) {
      [p.value, p.low, p.high].forEach(function (v) { if (v !== null) all.push(v); });
    });
    if (all.length === 0) {
      htmlEl('p', {}, section, 'No run has a value of this figure.');
      return;
    }
    var lo = Math.min.apply(null, all), hi = Math.max.apply(null, all);
    if (lo === hi) { lo -= Math.abs(lo) * 0.01 || 1; hi += Math.abs(hi) * 0.01 || 1; }
    var ticks = niceTicks(lo, hi);
    lo = Math.min(lo, ticks[0]);
    hi = Math.max(hi, ticks[ticks.length - 1]);
    var n = s.points.length;
    function x(i) { return n === 1 ? (L + W - R) / 2 : L + i / (n - 1) * (W - L - R); }
    function y(v) { return T + (hi - v) / (hi - lo) * (H - T - B); }
    var svg = svgEl('svg', {'viewBox': '0 0 ' + W + ' ' + H, 'width': W, 'height': H,
                            'data-chart': s.id, 'role': 'img'}, section);
    ticks.forEach(function (t) {
      svgEl('line', {'x1': L, 'x2': W - R, 'y1': y(t), 'y2': y(t), 'class': 'grid'}, svg);
      svgEl('text', {'x': L - 6, 'y': y(t), 'data-axis': 'y', 'class': 'tick'}, svg).textContent = String(t);
    });
    svgEl('text', {'x': 12, 'y': T + 8, 'class': 'unit'}, svg).textContent = s.unit;
    // The band: the upper ends left to right, then the lower ends back, over each stretch of
    // runs that have an interval.
    var stretch = [];
    function closeStretch() {
      if (stretch.length > 0) {
        var d = stretch.map(function (i, k) { return (k ? 'L' : 'M') + x(i) + ' ' + y(s.points[i].high); }).join(' ');
        d += ' ' + stretch.slice().reverse().map(function (i) { return 'L' + x(i) + ' ' + y(s.points[i].low); }).join(' ') + ' Z';
        svgEl('path', {'d': d, 'class': 'band', 'data-band': s.points[stretch[0]].run}, svg);
      }
      stretch = [];
    }
    s.points.forEach(function (p, i) {
      if (p.low !== null && p.high !== null) stretch.push(i); else closeStretch();
    });
    closeStretch();
    var line = s.points.map(function (p, i) { return p.value === null ? null : x(i) + ',' + y(p.value); })
                       .filter(function (v) { return v !== null; }).join(' ');
    svgEl('polyline', {'points': line, 'class': 'line'}, svg);
    s.changes.forEach(function (c) {
      var i = s.points.findIndex(function (p) { return p.run === c.run; });
      svgEl('line', {'x1': x(i), 'x2': x(i), 'y1': T, 'y2': H - B, 'class': 'change', 'data-change': c.run}, svg);
      svgEl('text', {'x': x(i) + 4, 'y': T + 10, 'class': 'change-label', 'data-change': c.run}, svg)
        .textContent = 'run ' + c.run + ': ' + c.text;
    });
    s.points.forEach(function (p, i) {
      if (p.value === null) return;
      var dot = svgEl('circle', {'cx': x(i), 'cy': y(p.value), 'r': 3.5, 'class': 'point',
                                 'data-run': p.run, 'data-value': p.value}, svg);
      svgEl('title', {}, dot).textContent = 'run ' + p.run + ', ' + p.started + ', revision ' +
        p.revision + ': ' + p.text;
    });
    svgEl('text', {'x': L, 'y': H - 10, 'class': 'first'}, svg).textContent = s.points[0].started;
    svgEl('text', {'x': W - R, 'y': H - 10, 'class': 'last'}, svg).textContent = s.points[n - 1].started;
  }

  var charts = document.getElementById('charts');
  data.figures.forEach(function (f) {
    var figure = htmlEl('section', {'class': 'figure', 'data-figure': f.figure}, charts);
    htmlEl('h2', {}, figure, f.title + ' (' + f.better + ')');
    if (f.series.length === 0) htmlEl('p', {}, figure, 'No stored run has this figure.');
    f.series.forEach(function (s) { drawSeries(s, figure); });
  });

  // The filter: one machine and one build, or all of them.
  function choices(id, key) {
    var select = document.getElementById(id), seen = {};
    data.figures.forEach(function (f) { f.series.forEach(function (s) { seen[s[key]] = true; }); });
    Object.keys(seen).sort().forEach(function (v) { htmlEl('option', {'value': v}, select, v); });
    select.addEventListener('change', filter);
    return select;
  }
  var machine = choices('machine', 'machine'), build = choices('build', 'build');
  function filter() {
    document.querySelectorAll('section.series').forEach(function (s) {
      var shown = (machine.value === '' || s.getAttribute('data-machine') === machine.value) &&
                  (build.value === '' || s.getAttribute('data-build') === build.value);
      s.style.display = shown ? '' : 'none';
    });
  }
  root.setAttribute('data-rendered', 'yes');
})();
