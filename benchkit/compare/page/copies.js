// The "copies at once" charts: each series' aggregate against the copy count, a line per run,
// with the ideal (copies times the one-copy aggregate) dashed beside it. Marks carry
// data-run-index, so that the cards' switch hides them too, and the values they show.
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  var data = JSON.parse(document.getElementById('benchkit-copies').textContent);
  function el(tag, attrs, parent, text) {
    var e = document.createElementNS(NS, tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function known(v) { return v !== null && v !== undefined && isFinite(v); }
  data.series.forEach(function (s, index) {
    var box = document.querySelector('[data-copies-slot="' + index + '"]');
    if (!box) return;
    var width = box.clientWidth >= 240 ? box.clientWidth : 420, height = 260;
    var m = {l: 64, r: 12, t: 10, b: 40};
    var maxN = 1, maxY = 0;
    s.runs.forEach(function (points) {
      points.forEach(function (p) {
        maxN = Math.max(maxN, p.copies);
        if (known(p.aggregate)) maxY = Math.max(maxY, p.aggregate);
        if (known(p.ideal)) maxY = Math.max(maxY, p.ideal);
      });
    });
    if (!(maxY > 0)) maxY = 1;
    // Gridlines at a round step (1, 2 or 5 times a power of ten), about four of them.
    var raw = maxY / 4, power = Math.pow(10, Math.floor(Math.log10(raw))), f = raw / power;
    var step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
    maxY = Math.ceil(maxY * 1.02 / step) * step;
    function x(n) { return m.l + n / maxN * (width - m.l - m.r); }
    function y(v) { return height - m.b - v / maxY * (height - m.t - m.b); }
    var svg = el('svg', {viewBox: '0 0 ' + width + ' ' + height, width: width, height: height,
                         'class': 'chart', 'data-chart': 'copies-' + s.program + '-' + s.figure,
                         role: 'img', 'aria-label': s.title});
    var axis = el('g', {'class': 'axis'}, svg);
    var ticks = [];
    s.runs.forEach(function (points) { points.forEach(function (p) { if (ticks.indexOf(p.copies) < 0) ticks.push(p.copies); }); });
    ticks.sort(function (a, b) { return a - b; });
    ticks.forEach(function (n) {
      el('line', {x1: x(n), x2: x(n), y1: m.t, y2: height - m.b, 'class': 'grid-line'}, axis);
      el('text', {x: x(n), y: height - m.b + 15, 'text-anchor': 'middle', 'font-size': 11}, axis, String(n));
    });
    for (var v = 0; v <= maxY + step / 2; v += step) {
      el('line', {x1: m.l, x2: width - m.r, y1: y(v), y2: y(v), 'class': 'grid-line'}, axis);
      el('text', {x: m.l - 6, y: y(v), 'text-anchor': 'end', 'dominant-baseline': 'central', 'font-size': 11},
         axis, String(+v.toPrecision(6)));
    }
    el('line', {x1: m.l, x2: m.l, y1: m.t, y2: height - m.b, 'class': 'axis-line'}, axis);
    el('line', {x1: m.l, x2: width - m.r, y1: height - m.b, y2: height - m.b, 'class': 'axis-line'}, axis);
    el('text', {x: (m.l + width - m.r) / 2, y: height - 6, 'text-anchor': 'middle', 'font-size': 11.5}, axis, 'copies at once');
    s.runs.forEach(function (points, i) {
      if (!points.length) return;
      var g = el('g', {'data-run-index': i}, svg);
      var colour = data.palette[i % data.palette.length];
      function path(key, cls) {
        var pts = points.filter(function (p) { return known(p[key]); });
        if (!pts.length) return;
        el('path', {d: pts.map(function (p, k) { return (k ? 'L' : 'M') + x(p.copies).toFixed(1) + ' ' + y(p[key]).toFixed(1); }).join(' '),
                    stroke: colour, 'class': cls, 'data-run': data.runs[i],
                    'data-points': pts.map(function (p) { return p.copies + ':' + p[key]; }).join(' ')}, g);
      }
      path('ideal', 'line ideal baseline');
      path('aggregate', 'line aggregate');
      points.forEach(function (p) {
        if (!known(p.aggregate)) return;
        var c = el('circle', {cx: x(p.copies), cy: y(p.aggregate), r: 3, fill: colour, 'class': 'point',
                              'data-copies': p.copies, 'data-value': p.text}, g);
        el('title', {}, c, data.runs[i] + ', ' + p.copies + ' copies: ' + p.text + ' ' + s.unit +
           ', efficiency ' + p.efficiency_text + ', spread ' + p.spread_text);
      });
    });
    box.appendChild(svg);
  });
})();
