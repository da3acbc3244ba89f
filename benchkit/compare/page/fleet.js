// The fleet's charts: per headline figure one strip per group of like machines, each host a
// point at its value, the group's median as a line, the range within which a host does not
// stray as a band, and each stray named without its label falling on another. Points carry data-run, data-group and data-value, so that a test can measure
// where each host was drawn; data-run-index lets the cards' switch hide them too. It runs after
// the page's own script, whose drawing helpers it takes.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('benchkit-fleet').textContent);
  var groupColours = ['#0072b2', '#e69f00', '#009e73', '#cc79a7', '#56b4e9', '#000000', '#f0e442'];
  var el = window.benchkitSvg.el, known = window.benchkitSvg.known;
  // Gridlines at a round step, about five of them.
  var step = window.benchkitSvg.step, tickText = window.benchkitSvg.tickText;

  // A band per group: its label on a line of its own, then as many rows as its strays' labels
  // need to keep apart (each label over its point, a leader line down to it), then its points.
  var LABEL = 16, ROW = 13, POINTS = 34;
  data.figures.forEach(function (f) {
    var box = document.querySelector('[data-fleet-slot="' + f.id + '"]');
    if (!box) return;
    var width = box.clientWidth >= 240 ? box.clientWidth : 560;
    var m = {l: 10, r: 14, t: 6, b: 34};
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
    // In the page from the start, so that its labels can be measured.
    var s = el('svg', {viewBox: '0 0 ' + width + ' 100', width: width, height: 100,
                       'class': 'chart', 'data-chart': f.id, role: 'img', 'aria-label': f.title}, box);
    function x(v) { return m.l + (v - lo) / (hi - lo) * (width - m.l - m.r); }
    var axis = el('g', {'class': 'axis'}, s);
    var strays = {};
    f.strays.forEach(function (i) { strays[i] = true; });
    var top = m.t;
    data.groups.forEach(function (g, gi) {
      var colour = groupColours[gi % groupColours.length];
      var band = el('g', {'class': 'fleet-group', 'data-group': gi + 1}, s);
      var stats = f.stats[gi];
      el('text', {x: m.l, y: top + 11, 'font-size': 11.5, 'class': 'fleet-group-label'}, band,
         (gi + 1) + ': ' + g.identity + ', ' + g.hosts + (g.hosts === 1 ? ' host' : ' hosts') +
         (stats && known(stats.median) ? ', median ' + stats.text : ''));
      var members = [];
      f.values.forEach(function (v, i) { if (known(v) && data.group_of[i] === gi) members.push(i); });
      var labelled = members.filter(function (i) { return strays[i]; })
                            .sort(function (a, b) { return f.values[a] - f.values[b]; });
      var rows = [];
      var labels = labelled.map(function (i) {
        var t = el('text', {'font-size': 10.5, 'class': 'fleet-stray-label', 'data-run': data.labels[i],
                            'data-run-index': i}, s, data.labels[i]);
        var w = t.getComputedTextLength();
        var left = Math.max(m.l, Math.min(x(f.values[i]) - w / 2, width - m.r - w));
        var row = rows.findIndex(function (r) {
          return r.every(function (span) { return left > span[1] + 6 || left + w < span[0] - 6; });
        });
        if (row < 0) { rows.push([]); row = rows.length - 1; }
        rows[row].push([left, left + w]);
        t.setAttribute('x', left);
        return {i: i, t: t, row: row};
      });
      var pointsTop = top + LABEL + rows.length * ROW, mid = pointsTop + POINTS / 2;
      if (stats && known(stats.median)) {
        if (known(stats.threshold)) {
          el('rect', {x: x(stats.median - stats.threshold), width: x(stats.median + stats.threshold) - x(stats.median - stats.threshold),
                      y: pointsTop + 1, height: POINTS - 2, 'class': 'fleet-band', 'data-group': gi + 1}, band);
        }
        el('line', {x1: x(stats.median), x2: x(stats.median), y1: pointsTop, y2: pointsTop + POINTS,
                    'class': 'fleet-median', 'data-group': gi + 1, 'data-value': stats.text}, band);
      }
      var cy = {};
      members.forEach(function (i) {
        var v = f.values[i];
        // Spread the points of one band over its height, the same way on every drawing.
        var y = mid + ((i * 7919) % 13 - 6) * 1.9;
        cy[i] = y;
        var p = el('circle', {cx: x(v), cy: y, r: strays[i] ? 4.5 : 3.2,
                              fill: colour,
                              'class': 'fleet-point' + (strays[i] ? ' stray' : ''), 'data-run': data.labels[i],
                              'data-run-index': i, 'data-group': gi + 1, 'data-value': f.texts[i]}, s);
        el('title', {}, p, data.labels[i] + ': ' + f.texts[i] + ' ' + f.unit + (strays[i] ? ', strays from its group' : ''));
      });
      labels.forEach(function (l) {
        var baseline = top + LABEL + l.row * ROW + 10;
        l.t.setAttribute('y', baseline);
        el('line', {x1: x(f.values[l.i]), x2: x(f.values[l.i]), y1: baseline + 2, y2: cy[l.i] - 4.5,
                    'class': 'fleet-leader', 'data-run-index': l.i}, s);
        s.appendChild(l.t);  // over the points and leaders
      });
      top = pointsTop + POINTS + 4;
    });
    var height = top + m.b;
    s.setAttribute('height', height);
    s.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    var st = step(hi - lo);
    for (var t = Math.ceil(lo / st) * st; t <= hi; t += st) {
      el('line', {x1: x(t), x2: x(t), y1: m.t, y2: height - m.b, 'class': 'grid-line'}, axis);
      el('text', {x: x(t), y: height - m.b + 15, 'text-anchor': 'middle', 'font-size': 11,
                  'class': 'tick', 'data-axis': 'x'}, axis, tickText(t));
    }
    el('line', {x1: m.l, x2: width - m.r, y1: height - m.b, y2: height - m.b, 'class': 'axis-line'}, axis);
    el('text', {x: (m.l + width - m.r) / 2, y: height - 4, 'text-anchor': 'middle', 'font-size': 11.5},
       axis, f.unit + ', ' + f.better);
  });
})();
