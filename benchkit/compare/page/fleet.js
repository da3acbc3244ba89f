// The fleet's charts: per headline figure one strip per group of like machines, each host a
// point at its value, the group's median as a line and the range within which a host does not
// stray as a band. Points carry data-run, data-group and data-value, so that a test can measure
// where each host was drawn; data-run-index lets the cards' switch hide them too. It runs after
// the page's own script, whose drawing helpers it takes.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('benchkit-fleet').textContent);
  var groupColours = ['#0072b2', '#e69f00', '#009e73', '#cc79a7', '#56b4e9', '#000000', '#f0e442'];
  var el = window.benchkitSvg.el, known = window.benchkitSvg.known;
  // Gridlines at a round step, about five of them.
  var step = window.benchkitSvg.step, tickText = window.benchkitSvg.tickText;

  data.figures.forEach(function (f) {
    var box = document.querySelector('[data-fleet-slot="' + f.id + '"]');
    if (!box) return;
    var width = box.clientWidth >= 240 ? box.clientWidth : 560;
    var bandH = 46, m = {l: 10, r: 14, t: 6, b: 34};
    var height = m.t + bandH * data.groups.length + m.b;
    var lo = Infinity, hi = -Infinity;
    function take(v) { if (known(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); } }
    f.values.forEach(take);
    f.stats.forEach(function (s) {
      if (s && known(s.median) && known(s.threshold)) { take(s.median - s.threshold); take(s.median + s.threshold); }
    });
    if (!isFinite(lo)) return;
    if (hi <= lo) { hi = lo + Math.max(Math.abs(lo) * 0.1, 1); }
    var pad = (hi - lo) * 0.04;
    lo -= pad; hi += pad;
    var s = el('svg', {viewBox: '0 0 ' + width + ' ' + height, width: width, height: height,
                       'class': 'chart', 'data-chart': f.id, role: 'img', 'aria-label': f.title});
    function x(v) { return m.l + (v - lo) / (hi - lo) * (width - m.l - m.r); }
    var axis = el('g', {'class': 'axis'}, s);
    var st = step(hi - lo);
    for (var t = Math.ceil(lo / st) * st; t <= hi; t += st) {
      el('line', {x1: x(t), x2: x(t), y1: m.t, y2: height - m.b, 'class': 'grid-line'}, axis);
      el('text', {x: x(t), y: height - m.b + 15, 'text-anchor': 'middle', 'font-size': 11,
                  'class': 'tick', 'data-axis': 'x'}, axis, tickText(t));
    }
    el('line', {x1: m.l, x2: width - m.r, y1: height - m.b, y2: height - m.b, 'class': 'axis-line'}, axis);
    el('text', {x: (m.l + width - m.r) / 2, y: height - 4, 'text-anchor': 'middle', 'font-size': 11.5},
       axis, f.unit + ', ' + f.better);
    data.groups.forEach(function (g, gi) {
      var top = m.t + gi * bandH, mid = top + 27;
      var colour = groupColours[gi % groupColours.length];
      var band = el('g', {'class': 'fleet-group', 'data-group': gi + 1}, s);
      var stats = f.stats[gi];
      if (stats && known(stats.median)) {
        if (known(stats.threshold)) {
          el('rect', {x: x(stats.median - stats.threshold), width: x(stats.median + stats.threshold) - x(stats.median - stats.threshold),
                      y: top + 14, height: bandH - 16, 'class': 'fleet-band', 'data-group': gi + 1}, band);
        }
        el('line', {x1: x(stats.median), x2: x(stats.median), y1: top + 12, y2: top + bandH - 1,
                    'class': 'fleet-median', 'data-group': gi + 1, 'data-value': stats.text}, band);
      }
      el('text', {x: m.l, y: top + 10, 'font-size': 11.5, 'class': 'fleet-group-label'}, band,
         (gi + 1) + ': ' + g.identity + ', ' + g.hosts + (g.hosts === 1 ? ' host' : ' hosts') +
         (stats && known(stats.median) ? ', median ' + stats.text : ''));
    });
    var strays = {};
    f.strays.forEach(function (i) { strays[i] = true; });
    f.values.forEach(function (v, i) {
      if (!known(v)) return;
      var gi = data.group_of[i], top = m.t + gi * bandH;
      // Spread the points of one band over its height, the same way on every drawing.
      var y = top + 29 + ((i * 7919) % 13 - 6) * 1.5;
      var p = el('circle', {cx: x(v), cy: y, r: strays[i] ? 4.5 : 3.2,
                            fill: groupColours[gi % groupColours.length],
                            'class': 'fleet-point' + (strays[i] ? ' stray' : ''), 'data-run': data.labels[i],
                            'data-run-index': i, 'data-group': gi + 1, 'data-value': f.texts[i]}, s);
      el('title', {}, p, data.labels[i] + ': ' + f.texts[i] + ' ' + f.unit + (strays[i] ? ', strays from its group' : ''));
      if (strays[i]) {
        el('text', {x: x(v), y: y - 7, 'text-anchor': 'middle', 'font-size': 10.5,
                    'class': 'fleet-stray-label', 'data-run': data.labels[i], 'data-run-index': i}, s, data.labels[i]);
      }
    });
    box.appendChild(s);
  });
})();
