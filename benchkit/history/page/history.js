// Draws the history page's charts from the series embedded in it: per headline figure and
// series (machine and build), each run's value as a point that links to the run's own page, the
// interval of its median as a band, and a marked line at each run where the level changed. The
// charts take the page's width and are drawn again when it changes. Every drawn mark carries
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
  var H = 300, R = 40, T = 34, B = 44, FONT = 11;
  var tip = document.getElementById('tip');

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
  // "2026-12-01T09:10:00+00:00" as its date and its time of day, to the minute.
  function dateOf(started) { return started.slice(0, 10); }
  function timeOf(started) { return started.slice(11, 16); }

  // The runs whose start labels the time axis: the first, then every k-th, k as small as keeps
  // the labels `room` apart; the last where it has room of its own.
  function timeTicks(n, width, room) {
    if (n === 1) return [0];
    var k = Math.max(1, Math.ceil(room / (width / (n - 1))));
    var picked = [];
    for (var i = 0; i < n; i += k) picked.push(i);
    var last = picked[picked.length - 1];
    if (last !== n - 1) {
      if ((n - 1 - last) * width / (n - 1) >= room) picked.push(n - 1);
      else picked[picked.length - 1] = n - 1;
    }
    return picked;
  }

  function showTip(event, lines) {
    tip.textContent = '';
    lines.forEach(function (l, i) { htmlEl('div', {'class': i === 0 ? 'tip-head' : ''}, tip, l); });
    tip.hidden = false;
    var box = event.target.getBoundingClientRect();
    var x = box.left + box.width / 2 + window.scrollX, y = box.top + window.scrollY;
    var w = tip.offsetWidth, h = tip.offsetHeight;
    var left = Math.min(Math.max(x - w / 2, window.scrollX + 4), window.scrollX + document.documentElement.clientWidth - w - 4);
    tip.style.left = left + 'px';
    tip.style.top = (y - h - 10 >= window.scrollY ? y - h - 10 : y + box.height + 10) + 'px';
  }
  function hideTip() { tip.hidden = true; }

  function drawSeries(s, parent, width) {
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
    var W = width, n = s.points.length;
    var svg = svgEl('svg', {'viewBox': '0 0 ' + W + ' ' + H, 'width': W, 'height': H,
                            'data-chart': s.id, 'role': 'img',
                            'aria-label': s.title + ' on ' + s.machine + ', build ' + s.build}, section);
    // The value axis as wide as its widest label, the unit above it included.
    var L = 40;
    ticks.map(String).map(function (t) { return [t, 'tick']; }).concat([[s.unit, 'unit']]).forEach(function (t) {
      var probe = svgEl('text', {'class': t[1]}, svg);
      probe.textContent = t[0];
      L = Math.max(L, Math.ceil(probe.getComputedTextLength()) + 12);
      svg.removeChild(probe);
    });
    function x(i) { return n === 1 ? (L + W - R) / 2 : L + i / (n - 1) * (W - L - R); }
    function y(v) { return T + (hi - v) / (hi - lo) * (H - T - B); }
    ticks.forEach(function (t) {
      svgEl('line', {'x1': L, 'x2': W - R, 'y1': y(t), 'y2': y(t), 'class': 'grid'}, svg);
      svgEl('text', {'x': L - 6, 'y': y(t), 'data-axis': 'y', 'class': 'tick'}, svg).textContent = String(t);
    });
    // The unit heads the value axis, above its top tick.
    svgEl('text', {'x': L - 6, 'y': T - 18, 'class': 'unit'}, svg).textContent = s.unit;
    svgEl('line', {'x1': L, 'x2': W - R, 'y1': H - B, 'y2': H - B, 'class': 'axis'}, svg);
    // Each label its run's time of day, under its date where that is not the previous label's.
    var lastDate = null;
    timeTicks(n, W - L - R, 96).forEach(function (i) {
      var p = s.points[i];
      svgEl('line', {'x1': x(i), 'x2': x(i), 'y1': H - B, 'y2': H - B + 5, 'class': 'axis'}, svg);
      var label = svgEl('text', {'x': x(i), 'y': H - B + 17, 'class': 'time', 'data-axis': 'x', 'data-run': p.run}, svg);
      svgEl('tspan', {'x': x(i)}, label).textContent = timeOf(p.started);
      if (dateOf(p.started) !== lastDate)
        svgEl('tspan', {'x': x(i), 'dy': 13}, label).textContent = dateOf(p.started);
      lastDate = dateOf(p.started);
    });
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
    // Each change: a line at its run and its ratio at the top, each label in the first row where
    // it meets no other; a label with no free row is left to the point's hover.
    var changeOf = {}, rows = [[], [], []];
    s.changes.forEach(function (c) {
      var i = s.points.findIndex(function (p) { return p.run === c.run; });
      changeOf[c.run] = c;
      svgEl('line', {'x1': x(i), 'x2': x(i), 'y1': T, 'y2': H - B, 'class': 'change', 'data-change': c.run}, svg);
      var label = svgEl('text', {'x': x(i) + 4, 'y': T + 10, 'class': 'change-label', 'data-change': c.run}, svg);
      label.textContent = 'run ' + c.run + ': ' + c.text;
      var w = label.getComputedTextLength();
      var left = x(i) + 4;
      if (left + w > W - 2) { left = x(i) - 4 - w; label.setAttribute('x', left); }
      var row = rows.findIndex(function (r) {
        return r.every(function (span) { return left + w + 6 < span[0] || left > span[1] + 6; });
      });
      if (row < 0) { svg.removeChild(label); return; }
      rows[row].push([left, left + w]);
      label.setAttribute('y', T + 10 + row * 13);
    });
    s.points.forEach(function (p, i) {
      if (p.value === null) return;
      var lines = ['run ' + p.run + (p.name ? ' (' + p.name + ')' : ''),
                   'started ' + p.started,
                   'build ' + s.build + ' on ' + s.machine + (p.compiler ? ', compiler ' + p.compiler : ''),
                   'value ' + p.text + ' ' + s.unit];
      if (p.interval) lines.push('interval ' + p.interval);
      if (p.revision) lines.push('revision ' + p.revision);
      if (changeOf[p.run]) lines.push('level changed here: ' + changeOf[p.run].text);
      lines.push(p.page ? 'click: the run\'s page' : 'the run\'s page is not in its folder');
      var holder = svg;
      if (p.page) holder = svgEl('a', {'href': p.page, 'class': 'run-link', 'data-run': p.run}, svg);
      var mark = svgEl('g', {'class': 'mark', 'tabindex': p.page ? -1 : 0}, holder);
      svgEl('circle', {'cx': x(i), 'cy': y(p.value), 'r': 9, 'class': 'hit'}, mark);
      var dot = svgEl('circle', {'cx': x(i), 'cy': y(p.value), 'r': changeOf[p.run] ? 5 : 3.5,
                                 'class': changeOf[p.run] ? 'point changed' : 'point',
                                 'data-run': p.run, 'data-value': p.value}, mark);
      svgEl('title', {}, dot).textContent = lines.join('\n');
      mark.setAttribute('data-tip', lines.join('\n'));
      ['mouseenter', 'focusin'].forEach(function (type) {
        mark.addEventListener(type, function (e) { showTip(e, lines); });
      });
      ['mouseleave', 'focusout'].forEach(function (type) { mark.addEventListener(type, hideTip); });
    });
  }

  var charts = document.getElementById('charts');
  function render() {
    hideTip();
    charts.textContent = '';
    var width = Math.max(320, charts.clientWidth);
    data.figures.forEach(function (f) {
      var figure = htmlEl('section', {'class': 'figure', 'data-figure': f.figure}, charts);
      htmlEl('h2', {}, figure, f.title + ' (' + f.better + ')');
      if (f.series.length === 0) htmlEl('p', {}, figure, 'No stored run has this figure.');
      f.series.forEach(function (s) { drawSeries(s, figure, width); });
    });
    filter();
  }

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
  render();
  // Drawn again once the width has stopped changing for a moment, not at every step of a drag.
  var drawnWidth = charts.clientWidth, pending = null;
  window.addEventListener('resize', function () {
    clearTimeout(pending);
    pending = setTimeout(function () {
      if (charts.clientWidth !== drawnWidth) { drawnWidth = charts.clientWidth; render(); }
    }, 80);
  });
  root.setAttribute('data-rendered', 'yes');
})();
