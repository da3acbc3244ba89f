// Draws every chart of benchkit's comparison page from the figures embedded in it. Each drawn
// mark carries data-run (and data-length for sortbench's points), so that a test can find a
// run's marks and measure where they were drawn.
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
  function colour(i) { return runs[i].colour; }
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
  function textWidth(text, font) { return String(text).length * font * 0.62; }

  // A run's marker shape, centred on 0 0, of radius r.
  function markerPath(shape, r) {
    var d = r * 1.25;
    switch (shape) {
      case 'square': return 'M' + -r + ' ' + -r + 'H' + r + 'V' + r + 'H' + -r + 'Z';
      case 'triangle': return 'M0 ' + -d + 'L' + d + ' ' + d * 0.8 + 'H' + -d + 'Z';
      case 'diamond': return 'M0 ' + -d + 'L' + d + ' 0L0 ' + d + 'L' + -d + ' 0Z';
      case 'cross': return 'M' + -d + ' ' + -r / 2.5 + 'H' + -r / 2.5 + 'V' + -d + 'H' + r / 2.5 + 'V' + -r / 2.5 + 'H' + d +
                           'V' + r / 2.5 + 'H' + r / 2.5 + 'V' + d + 'H' + -r / 2.5 + 'V' + r / 2.5 + 'H' + -d + 'Z';
      default: return 'M' + -r + ' 0A' + r + ' ' + r + ' 0 1 0 ' + r + ' 0A' + r + ' ' + r + ' 0 1 0 ' + -r + ' 0Z';
    }
  }
  function marker(parent, i, x, y, r, attrs) {
    var a = {d: markerPath(runs[i].marker, r), transform: 'translate(' + x + ' ' + y + ')',
             fill: colour(i), 'class': 'marker', 'data-marker': runs[i].marker};
    for (var k in attrs) a[k] = attrs[k];
    return el('path', a, parent);
  }

  // The least round step (1, 2 or 5 times a power of ten) that cuts `span` into `parts` at most.
  function step(span, parts) {
    parts = parts || 5;
    var p = Math.pow(10, Math.floor(Math.log10(span / parts)) - 1);
    for (;; p *= 10) {
      for (var m of [1, 2, 5]) { if (Math.floor(span / (m * p) + 1e-9) <= parts) return m * p; }
    }
  }
  function tickText(v) { return String(+v.toPrecision(12)); }

  // Horizontal bars, one per run, the longest for the largest value, each under its run's
  // label and value; a whisker from the least to the greatest sample of repeated runs; under the
  // bar the ratio to the first run with its interval and verdict; below them all the value axis
  // from 0, its gridlines behind the bars and its unit under it.
  // Breaks `text` (an SVG text element holding a plain string) at spaces into lines of at most
  // `room` pixels, each a tspan at `x`; returns the number of lines.
  function wrapText(text, x, room, lineH) {
    var words = text.textContent.split(' ');
    if (text.getComputedTextLength() <= room || words.length < 2) return 1;
    text.textContent = '';
    var lines = 0, line = el('tspan', {x: x, dy: 0}, text, words[0]);
    for (var k = 1; k < words.length; k++) {
      var before = line.textContent;
      line.textContent = before + ' ' + words[k];
      if (line.getComputedTextLength() > room) {
        line.textContent = before;
        lines++;
        line = el('tspan', {x: x, dy: lineH}, text, words[k]);
      }
    }
    return lines + 1;
  }

  // Horizontal bars, one per run, the longest for the largest value, each under its run's
  // label and value; a whisker from the least to the greatest sample of repeated runs; under the
  // bar the ratio to the first run with its interval and verdict, on as many lines as it needs;
  // below them all the value axis from 0, its gridlines behind the bars and its unit under it.
  function barChart(box, chart, compact) {
    var font = compact ? 11 : 12.5, small = compact ? 10.5 : 11.5;
    var labelH = font + 6, barH = compact ? 10 : 14, smallH = small + 3, top = 2, axisH = 34;
    var width = widthOf(box, compact ? 320 : 420);
    var left = 8, right = 8;
    // In the page from the start, so that its texts can be measured.
    var s = svg(chart.id, width, 100, chart.title);
    box.appendChild(s);
    var max = 0;
    chart.values.forEach(function (v, i) {
      if (known(v) && v > max) max = v;
      if (known(chart.highs[i]) && chart.highs[i] > max) max = chart.highs[i];
    });
    var span = Math.max(width - left - right, 20);
    function x(v) { return left + (max > 0 ? span * v / max : 0); }
    var axis = el('g', {'class': 'axis'}, s);
    var y = top;
    chart.values.forEach(function (v, i) {
      var labelMid = y + labelH / 2;
      var g = el('g', {'data-run-index': i}, s);
      marker(g, i, left + 5, labelMid, 4.5, {});
      var label = el('text', {x: left + 15, y: labelMid, 'dominant-baseline': 'central',
                              'font-size': font, 'class': 'value'}, g);
      el('tspan', {'class': 'label'}, label, runs[i].label);
      if (!known(v)) {
        el('tspan', {'class': 'na', dx: 8}, label, 'n/a');
        y += labelH + 7;
        return;
      }
      var figures = [el('tspan', {dx: 8, 'font-weight': 600}, label, chart.texts[i])];
      if (chart.cvs[i]) {
        figures.push(el('tspan', {'class': /NOISY/.test(chart.cvs[i]) ? 'cv noisy' : 'cv', dx: 6}, label, chart.cvs[i]));
      }
      // The value on a line of its own where the run's label leaves it no room.
      if (left + 15 + label.getBBox().width > width - right) {
        y += labelH;
        var second = el('text', {x: left + 15, y: y + labelH / 2, 'dominant-baseline': 'central',
                                 'font-size': font, 'class': 'value'}, g);
        figures.forEach(function (f, k) {
          if (k === 0) f.setAttribute('dx', 0);
          second.appendChild(f);
        });
      }
      var barTop = y + labelH, mid = barTop + barH / 2;
      var w = max > 0 ? span * v / max : 0;
      var bar = el('rect', {x: left, y: barTop, width: Math.max(w, 1.5), height: barH, rx: 2,
                            fill: colour(i), 'class': 'bar', 'data-run': runs[i].label}, g);
      el('title', {}, bar, runs[i].label + ': ' + chart.texts[i] + ' ' + chart.unit +
         (chart.n[i] > 1 ? ', median of ' + chart.n[i] + ' runs' : '') +
         (chart.words[i] ? '; ' + chart.words[i] + ' against ' + runs[0].label : ''));
      var lo = chart.lows[i], hi = chart.highs[i];
      if (chart.n[i] > 1 && known(lo) && known(hi)) {
        el('line', {x1: x(lo), x2: x(hi), y1: mid, y2: mid, 'class': 'spread-halo'}, g);
        el('line', {x1: x(lo), x2: x(hi), y1: mid, y2: mid, 'class': 'spread', 'data-run': runs[i].label}, g);
        el('line', {x1: x(lo), x2: x(lo), y1: mid - barH / 2 - 2, y2: mid + barH / 2 + 2, 'class': 'spread-end'}, g);
        el('line', {x1: x(hi), x2: x(hi), y1: mid - barH / 2 - 2, y2: mid + barH / 2 + 2, 'class': 'spread-end'}, g);
      }
      y = barTop + barH;
      if (chart.words[i]) {
        var words = el('text', {x: left, y: y + 3 + small * 0.8, 'font-size': small,
                                'class': 'words', 'data-run': runs[i].label,
                                'data-verdict': chart.verdicts[i]}, g, chart.words[i]);
        y += wrapText(words, left, span, smallH) * smallH + 2;
      }
      y += 7;
    });
    var plotBottom = y, height = plotBottom + axisH;
    s.setAttribute('height', height);
    s.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    if (max > 0) {
      // A tick per 60 pixels at most, so that their labels keep apart; four steps at least.
      var st = step(max, Math.max(4, Math.min(8, Math.floor(span / 60))));
      for (var k = 0; k * st <= max * (1 + 1e-9); k++) {
        var t = k * st, tx = x(t);
        el('line', {x1: tx, x2: tx, y1: top, y2: plotBottom, 'class': 'grid-line'}, axis);
        el('line', {x1: tx, x2: tx, y1: plotBottom, y2: plotBottom + 4, 'class': 'axis-line'}, axis);
        el('text', {x: tx, y: plotBottom + 14,
                    'text-anchor': k === 0 ? 'start' : tx > left + span - 24 ? 'end' : 'middle',
                    'font-size': 10.5, 'class': 'tick', 'data-axis': 'x'}, axis, tickText(t));
      }
      el('line', {x1: left, x2: left + span, y1: plotBottom, y2: plotBottom, 'class': 'axis-line'}, axis);
      el('text', {x: left + span, y: plotBottom + 29, 'text-anchor': 'end', 'font-size': 10.5,
                  'class': 'axis-unit'}, axis, chart.unit + ', ' + chart.better);
    }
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

  // A chart with a logarithmic length axis, with the spread of repeated runs. view 'absolute':
  // microseconds per call, log10 axis; view 'relative': time over the first run's median time,
  // log2 axis, with the line at 1.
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
      // Low enough to keep clear of the lowest label of the other axis, at the corner.
      el('text', {x: gx, y: height - m.b + 18, 'text-anchor': 'middle', 'font-size': 11,
                  'class': 'tick', 'data-axis': 'x'}, axis, lengthText(k));
    }
    for (var j = yDomain[0]; j <= yDomain[1]; j++) {
      var gy = y(Math.pow(base, j));
      el('line', {x1: m.l, x2: width - m.r, y1: gy, y2: gy,
                  'class': relative && j === 0 ? 'axis-line unity' : 'grid-line'}, axis);
      el('text', {x: m.l - 6, y: gy, 'text-anchor': 'end', 'dominant-baseline': 'central', 'font-size': 11,
                  'class': 'tick', 'data-axis': 'y'}, axis, relative ? ratioText(j) : lengthText(j));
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
        var v = times[q], lo = routine.lows[i][q], hi = routine.highs[i][q];
        if (relative) {
          // The spread of a run against the first run's median.
          var b = routine.series[0][q];
          var ok = known(b) && b > 0;
          v = known(v) && ok ? v / b : null;
          lo = known(lo) && ok ? lo / b : null;
          hi = known(hi) && ok ? hi / b : null;
        }
        if (known(v) && v > 0) pts.push({n: n, v: v, lo: lo, hi: hi});
      });
      if (!pts.length) return;
      var g = el('g', {'data-run-index': i}, s);
      var d = pts.map(function (p, q) { return (q ? 'L' : 'M') + x(p.n).toFixed(1) + ' ' + y(p.v).toFixed(1); }).join(' ');
      var line = el('path', {d: d, stroke: colour(i), 'class': 'line' + (relative && i === 0 ? ' baseline' : ''),
                             'data-run': runs[i].label, 'data-routine': routine.id}, g);
      if (runs[i].dash) line.setAttribute('stroke-dasharray', runs[i].dash);
      pts.forEach(function (p) {
        if (known(p.lo) && known(p.hi) && p.lo > 0 && p.hi > p.lo) {
          el('line', {x1: x(p.n), x2: x(p.n), y1: y(p.hi), y2: y(p.lo), stroke: colour(i),
                      'class': 'spread', 'data-run': runs[i].label, 'data-length': p.n}, g);
        }
        var c = marker(g, i, x(p.n), y(p.v), 3.2, {'class': 'marker point', 'data-run': runs[i].label,
                                                  'data-length': p.n});
        el('title', {}, c, runs[i].label + ', ' + routine.title + ', ' + p.n + ' elements: ' +
           (relative ? p.v.toFixed(3) + ' x ' + runs[0].label + "'s time" : p.v + ' us per call'));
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

  // The legend of the sortbench panels: each run's line, dash and marker.
  function legend(box) {
    runs.forEach(function (r, i) {
      var item = document.createElement('span');
      item.className = 'legend-item';
      var s = el('svg', {width: 34, height: 12, viewBox: '0 0 34 12', 'class': 'legend-mark'});
      var line = el('line', {x1: 1, x2: 33, y1: 6, y2: 6, stroke: r.colour, 'stroke-width': 2}, s);
      if (r.dash) line.setAttribute('stroke-dasharray', r.dash);
      marker(s, i, 17, 6, 3.6, {});
      item.appendChild(s);
      item.appendChild(document.createTextNode(r.label));
      box.appendChild(item);
    });
  }

  data.bars.forEach(function (b) { var box = slot(b.id); if (box) barChart(box, b, false); });
  data.sections.forEach(function (sec) { var box = slot('section-' + sec.number); if (box) barChart(box, sec, true); });
  var sort = data.sort;
  if (sort.routines.length) {
    var absolute = domain(function (take) {
      sort.routines.forEach(function (r) {
        r.series.forEach(function (t) { t.forEach(take); });
        r.lows.forEach(function (t) { t.forEach(take); });
        r.highs.forEach(function (t) { t.forEach(take); });
      });
    }, 10);
    var relative = domain(function (take) {
      sort.routines.forEach(function (r) {
        r.series.forEach(function (t) {
          t.forEach(function (v, q) { var b = r.series[0][q]; if (known(v) && known(b) && b > 0) take(v / b); });
        });
        [r.lows, r.highs].forEach(function (sides) {
          sides.forEach(function (t) {
            t.forEach(function (v, q) { var b = r.series[0][q]; if (known(v) && known(b) && b > 0) take(v / b); });
          });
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
    var legendBox = slot('legend');
    if (legendBox) legend(legendBox);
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
  // Many hosts' cards are folded away; the search box shows those whose name holds its text.
  var search = document.getElementById('host-search');
  if (search) {
    var cards = Array.prototype.slice.call(document.querySelectorAll('.run[data-name]'));
    var count = document.getElementById('host-count');
    var hosts = document.querySelector('details.hosts');
    var find = function () {
      var q = search.value.trim().toLowerCase(), shown = 0;
      cards.forEach(function (card) {
        var hit = q === '' || card.getAttribute('data-name').toLowerCase().indexOf(q) >= 0;
        card.style.display = hit ? '' : 'none';
        if (hit) shown++;
      });
      if (q !== '') hosts.open = shown > 0;
      count.textContent = q === '' ? '' : shown + ' of ' + cards.length + (cards.length === 1 ? ' host' : ' hosts');
    };
    search.addEventListener('input', find);
    find();
  }
  // For the scripts after this one (the fleet's charts).
  window.benchkitSvg = {el: el, known: known, step: step, tickText: tickText};
  root.setAttribute('data-rendered', 'yes');
})();
