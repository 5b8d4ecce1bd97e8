// The report page: reads the run's data from the JSON element of the page
// and draws the summary, the ordination plot and the tables with plain DOM
// code. Nothing is fetched; every name is set as text, never as markup.
(function () {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';
  // Okabe and Ito's palette, safe for the common forms of colour blindness;
  // yellow last, as it is faint on white.
  var PALETTE = ['#0072B2', '#E69F00', '#009E73', '#CC79A7', '#56B4E9', '#D55E00', '#000000', '#F0E442'];
  var SHAPES = ['circle', 'square', 'triangle', 'diamond', 'triangle-down', 'cross'];
  var SAMPLE_COLOUR = '#0072B2';
  var LABEL_LIMIT = 150;       // names drawn beside the points up to this many in view
  var MARGIN = { left: 64, right: 18, top: 16, bottom: 52 };
  // sqrt of the 95 % quantile of chi-square with 2 degrees of freedom.
  var CHI2_95_2DF_ROOT = Math.sqrt(5.991464547107979);

  var data;
  try {
    data = JSON.parse(document.getElementById('report-data').textContent);
  } catch (failure) {
    document.getElementById('report-subtitle').textContent =
      'The data of this report cannot be read: ' + failure.message;
    return;
  }

  // ---- Small helpers -------------------------------------------------------

  function el(tag, attributes, text) {
    var node = document.createElement(tag);
    if (attributes) for (var key in attributes) node.setAttribute(key, attributes[key]);
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }
  function svgEl(tag, attributes) {
    var node = document.createElementNS(SVG_NS, tag);
    if (attributes) for (var key in attributes) node.setAttribute(key, attributes[key]);
    return node;
  }
  function formatNumber(value) {
    if (value === null || value === undefined || value === '') return 'NA';
    if (typeof value !== 'number') return String(value);
    if (value === 0) return '0';
    var magnitude = Math.abs(value);
    if (magnitude >= 1e6 || magnitude < 1e-4) return value.toExponential(4);
    return String(Number(value.toPrecision(6)));
  }
  // Percentages as the report prints them, with two decimals.
  function formatSeconds(value) { return value < 0.01 ? (value * 1000).toPrecision(2) + ' ms' : value.toPrecision(3) + ' s'; }
  function percentText(value) { return typeof value === 'number' ? value.toFixed(2) : value === null ? 'NA' : String(value); }
  function capitalised(text) { return text.charAt(0).toUpperCase() + text.slice(1); }
  function plural(count, one, many) { return count + ' ' + (count === 1 ? one : many); }
  function downloadBlob(blob, fileName) {
    var url = URL.createObjectURL(blob);
    var link = el('a', { href: url, download: fileName });
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    setTimeout(function () { URL.revokeObjectURL(url); link.remove(); }, 1000);
  }
  function csvField(value) {
    var text = value === null || value === undefined ? 'NA' : String(value);
    return /[",\r\n]|^\s|\s$/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }
  function fileStem() {
    var stem = (data.title || 'ordination').replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '');
    return (stem || 'ordination').slice(0, 60);
  }

  // ---- The data as the page uses it ----------------------------------------

  var rowKind = data.rowKind || 'sample units';
  var columnKind = data.columnKind || 'species';

  // A score layer from a table whose first column holds the names and whose
  // columns "axis1", "axis2", ... hold the scores.
  function scoreLayer(table, layerName) {
    if (!table) return null;
    var axisColumns = [];
    table.header.forEach(function (title, index) {
      var match = /^axis(\d+)$/i.exec(title);
      if (match && index > 0) axisColumns[Number(match[1]) - 1] = index;
    });
    var count = 0;
    while (axisColumns[count] !== undefined) count++;
    var scores = [];
    for (var a = 0; a < count; a++) {
      var column = new Float64Array(table.rows.length);
      for (var r = 0; r < table.rows.length; r++) {
        var value = table.rows[r][axisColumns[a]];
        column[r] = typeof value === 'number' ? value : NaN;
      }
      scores.push(column);
    }
    return {
      layer: layerName,
      names: table.rows.map(function (row) { return String(row[0]); }),
      scores: scores,
      axisCount: count,
      elements: [],
      labels: []
    };
  }

  var samples = scoreLayer(data.rows, 'rows');
  var species = scoreLayer(data.columns, 'columns');
  var axisCount = samples.axisCount;
  if (species) axisCount = Math.min(axisCount, species.axisCount);

  var warnings = (data.warnings || []).slice();
  var record = null;
  if (data.runRecord) {
    try { record = JSON.parse(data.runRecord); } catch (failure) {
      warnings.push('run.json cannot be read: ' + failure.message);
    }
  }
  if (record && Array.isArray(record.warnings))
    record.warnings.forEach(function (w) { warnings.push(typeof w === 'string' ? w : JSON.stringify(w)); });

  // Worksheet names (names.csv) by full name, for the tooltip.
  var shortNames = { row: {}, column: {} };
  if (data.names) data.names.rows.forEach(function (row) {
    if (shortNames[row[0]]) shortNames[row[0]][row[1]] = row[2];
  });

  // Groups: each column of groups.csv after the names is a factor.
  var factors = [];
  if (data.groups) {
    var rowIndex = {};
    samples.names.forEach(function (name, i) { rowIndex[name] = i; });
    var unmatched = [];
    for (var f = 1; f < data.groups.header.length; f++) {
      var membership = new Array(samples.names.length).fill(null);
      data.groups.rows.forEach(function (row) {
        var i = rowIndex[row[0]];
        if (i === undefined) { if (f === 1) unmatched.push(row[0]); return; }
        var level = row[f];
        membership[i] = level === null || level === '' || level === 'NA' ? null : String(level);
      });
      var levels = [];
      membership.forEach(function (level) { if (level !== null && levels.indexOf(level) < 0) levels.push(level); });
      factors.push({ name: data.groups.header[f], membership: membership, levels: levels });
    }
    if (unmatched.length)
      warnings.push('groups.csv names ' + plural(unmatched.length, 'sample unit', 'sample units') +
                    ' that the scores do not hold: ' + unmatched.slice(0, 10).join(', ') +
                    (unmatched.length > 10 ? ', ...' : ''));
  }

  // Fitted vectors (env.csv) and factor centroids (env_factors.csv).
  function column(table, name) {
    if (!table) return -1;
    var wanted = name.toLowerCase();
    for (var i = 0; i < table.header.length; i++) if (table.header[i].toLowerCase() === wanted) return i;
    return -1;
  }
  var envPair = findPlottedAxes();
  var vectors = [];
  if (data.env) {
    // The r2 of the fit is "r2_fit" ("r2" is then the correlation with axis 2).
    var v1 = column(data.env, 'vector1'), v2 = column(data.env, 'vector2'), r2 = column(data.env, 'r2_fit');
    data.env.rows.forEach(function (row) {
      var correlations = [];
      for (var a = 0; a < axisCount; a++) {
        var c = column(data.env, 'r' + (a + 1));
        correlations.push(c >= 0 && typeof row[c] === 'number' ? row[c] : NaN);
      }
      vectors.push({
        name: String(row[0]),
        cosines: [v1 >= 0 ? row[v1] : NaN, v2 >= 0 ? row[v2] : NaN],
        r2: r2 >= 0 ? row[r2] : NaN,
        correlations: correlations
      });
    });
  }
  var centroids = [];
  if (data.envFactors) {
    var levelColumn = column(data.envFactors, 'level');
    data.envFactors.rows.forEach(function (row) {
      var position = [];
      for (var a = 0; a < axisCount; a++) {
        var c = column(data.envFactors, 'axis' + (a + 1));
        position.push(c >= 0 && typeof row[c] === 'number' ? row[c] : NaN);
      }
      centroids.push({ variable: String(row[0]), level: levelColumn >= 0 ? String(row[levelColumn]) : '', position: position });
    });
  }

  // The axes of the plotted pair that env.csv's vectors are fitted in: the
  // run record's plot axes when it names them, else 1 and 2.
  function findPlottedAxes() {
    var found = null;
    (function search(value, depth) {
      if (found || !value || typeof value !== 'object' || depth > 4) return;
      for (var key in value) {
        if (/^plot_?axes$/i.test(key)) {
          var axes = value[key];
          if (typeof axes === 'string') axes = axes.split(',').map(Number);
          if (Array.isArray(axes) && axes.length === 2 && axes.every(function (a) { return a >= 1; })) {
            found = [axes[0] - 1, axes[1] - 1];
            return;
          }
        }
        search(value[key], depth + 1);
      }
    })(record, 0);
    return found || [0, 1];
  }

  // ---- Summary --------------------------------------------------------------

  // The data file of the run record (run.json): its "inputs" entry of
  // role "data" (or the first), else a member named like an input.
  function recordInput() {
    if (!record) return null;
    if (Array.isArray(record.inputs) && record.inputs.length) {
      var data = record.inputs.filter(function (i) { return i && i.role === 'data'; })[0] || record.inputs[0];
      if (data && typeof data.path === 'string') return data;
    }
    for (var key in record) {
      if (/^(input|data)/i.test(key) && typeof record[key] === 'string') return { path: record[key] };
    }
    return null;
  }
  function describeInput() {
    var input = recordInput();
    return input ? input.path : '';
  }

  function renderSummary() {
    var title = data.title || 'Ordination report';
    document.title = title;
    document.getElementById('report-title').textContent = title;
    var subtitle = 'Bray-Curtis ordination of ' + plural(data.rowCount || samples.names.length, rowKind, rowKind) +
      ' by ' + plural(data.columnCount || 0, columnKind, columnKind);
    var input = describeInput();
    if (input) subtitle += ' from ' + input;
    subtitle += '. ' + plural(data.axesCalculated || axisCount, 'axis', 'axes') + ' extracted';
    if (data.date) subtitle += ' on ' + data.date;
    document.getElementById('report-subtitle').textContent = subtitle + '.';

    // The axes, with every column of axes.csv beyond the ones the report gives.
    var header = ['Axis', 'Percent', 'Cumulative percent', 'Endpoints'];
    var extra = [];
    if (data.axesTable) {
      data.axesTable.header.forEach(function (title, index) {
        var names = { r2: 'Distance r²', cumulative_r2: 'Cumulative distance r²' };
        if (index > 0 && !/^(percent|cumulative(_percent)?)$/i.test(title)) { extra.push(index); header.push(names[title] || title); }
      });
    }
    var rows = (data.axes || []).map(function (axis, a) {
      var row = [String(axis.axis), percentText(axis.percent), percentText(axis.cumulative),
        (axis.endpoints || []).filter(function (e) { return e; }).join(' and ')];
      var match = data.axesTable && data.axesTable.rows.filter(function (r) { return Number(r[0]) === axis.axis; })[0];
      extra.forEach(function (index) { row.push(match ? match[index] : null); });
      return row;
    });
    document.getElementById('axes-table').appendChild(
      buildTable({ header: header, rows: rows }, 'axes-heading', false, true).table);

    var settings = document.getElementById('settings');
    function add(term, value) {
      settings.appendChild(el('dt', null, term));
      settings.appendChild(el('dd', null, value));
    }
    add('Size', plural(data.rowCount || samples.names.length, rowKind, rowKind) + ' × ' +
        plural(data.columnCount || 0, columnKind, columnKind));
    if (input) add('Input', input);
    var inputRecord = recordInput();
    if (inputRecord && inputRecord.sha256) add('Input SHA-256', inputRecord.sha256 +
      (typeof inputRecord.bytes === 'number' ? ' (' + inputRecord.bytes.toLocaleString('en') + ' bytes)' : ''));
    (data.settings || []).forEach(function (pair) { add(pair[0], pair[1]); });
    if (data.outputOptions && data.outputOptions.length) add('Output', data.outputOptions.join('; '));
    if (record && record.version) add('Program', (record.program || 'bcpolar') + ' ' + record.version);
    else if (data.program) add('Program', data.program);
    var timings = record && (record.timings_seconds || record.timings);
    if (timings && typeof timings === 'object') {
      var parts = [];
      for (var phase in timings) if (typeof timings[phase] === 'number') parts.push(phase + ' ' + formatSeconds(timings[phase]));
      if (parts.length) add('Time', parts.join(', '));
    }
    if (record && Array.isArray(record.double_precision_sums) && record.double_precision_sums.length)
      add('Carried in double precision', record.double_precision_sums.join('; '));

    factors.forEach(function (factor) {
      factor.levels.forEach(function (level) {
        var size = factor.membership.filter(function (m) { return m === level; }).length;
        if (size < 2)
          warnings.push(factor.name + ' group "' + level + '" has one member: it has no ellipse or hull.');
      });
    });
    var box = document.getElementById('warnings');
    if (warnings.length) {
      box.appendChild(el('strong', null, warnings.length === 1 ? 'Warning' : 'Warnings'));
      var list = el('ul');
      warnings.forEach(function (w) { list.appendChild(el('li', null, w)); });
      box.appendChild(list);
      box.hidden = false;
    }

    var recordList = document.getElementById('run-record');
    if (record) {
      (function flatten(value, prefix) {
        var objects = Array.isArray(value) && value.length && value.every(function (v) { return v && typeof v === 'object'; });
        if (objects) {
          value.forEach(function (v, i) { flatten(v, prefix + '[' + (i + 1) + ']'); });
        } else if (value && typeof value === 'object' && !Array.isArray(value)) {
          for (var key in value) flatten(value[key], prefix ? prefix + '.' + key : key);
        } else {
          recordList.appendChild(el('dt', null, prefix));
          recordList.appendChild(el('dd', null, Array.isArray(value) ? value.map(function (v) {
            return typeof v === 'object' ? JSON.stringify(v) : String(v);
          }).join(', ') : String(value)));
        }
      })(record, '');
    } else {
      recordList.appendChild(el('dt', null, 'Record'));
      recordList.appendChild(el('dd', null, 'This run left no run.json.'));
    }
    if (data.report) document.getElementById('report-text').textContent = data.report;
    else document.getElementById('report-details').hidden = true;
    document.getElementById('footer').textContent = 'Made by ' + (data.program || 'bcpolar') +
      '. Rebuild it with: bcpolar report OUTDIR. The page is self-contained and works offline.';
  }

  // ---- Tables -----------------------------------------------------------------

  // A sortable table. Long tables show their first TABLE_PAGE rows (in the
  // current order) until the reader asks for all of them: laying out
  // thousands of rows would cost the page its first second.
  var TABLE_PAGE = 200;
  function buildTable(source, labelledBy, sortable, rounded) {
    var table = el('table', { class: 'data' });
    if (labelledBy) table.setAttribute('aria-labelledby', labelledBy);
    var head = el('thead'), headRow = el('tr'), body = el('tbody');
    var order = source.rows.map(function (_, i) { return i; });
    var sortColumn = -1, ascending = true;
    var shown = Math.min(order.length, TABLE_PAGE);
    var more = null;
    if (order.length > shown) {
      more = el('button', { type: 'button', class: 'show-all' }, 'Show all ' + order.length.toLocaleString('en') + ' rows');
      more.addEventListener('click', function () { shown = order.length; render(); more.remove(); });
    }
    source.header.forEach(function (title, index) {
      var th = el('th', { scope: 'col' });
      if (sortable) {
        var button = el('button', { type: 'button', title: 'Sort by ' + title }, title);
        button.addEventListener('click', function () {
          ascending = sortColumn === index ? !ascending : true;
          sortColumn = index;
          sortBy(index, ascending);
          Array.prototype.forEach.call(headRow.children, function (cell) { cell.removeAttribute('aria-sort'); });
          th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        });
        th.appendChild(button);
      } else {
        th.textContent = title;
      }
      headRow.appendChild(th);
    });
    head.appendChild(headRow);
    table.appendChild(head);
    table.appendChild(body);
    function compare(a, b) {
      var missingA = a === null || a === undefined || (typeof a === 'number' && isNaN(a));
      var missingB = b === null || b === undefined || (typeof b === 'number' && isNaN(b));
      if (missingA || missingB) return missingA === missingB ? 0 : missingA ? 1 : -1;
      if (typeof a === 'number' && typeof b === 'number') return a - b;
      return String(a).localeCompare(String(b), undefined, { numeric: true });
    }
    function sortBy(index, up) {
      order.sort(function (i, j) {
        var c = compare(source.rows[i][index], source.rows[j][index]);
        if (c === 0) return i - j;
        return up ? c : -c;
      });
      render();
    }
    function render() {
      var fragment = document.createDocumentFragment();
      order.slice(0, shown).forEach(function (i) {
        var tr = document.createElement('tr');
        tr.dataset.index = i;
        source.rows[i].forEach(function (value, c) {
          var cell = document.createElement(c === 0 ? 'th' : 'td');
          if (c === 0) cell.setAttribute('scope', 'row');
          // Numbers as the CSV file holds them: every digit of the score.
          cell.textContent = c === 0 ? String(value) : value === null ? 'NA' : rounded ? formatNumber(value) : String(value);
          tr.appendChild(cell);
        });
        fragment.appendChild(tr);
      });
      body.textContent = '';
      body.appendChild(fragment);
    }
    render();
    return { table: table, more: more, render: render, order: function () { return order; } };
  }

  function tableCsv(source, order) {
    var lines = [source.header.map(csvField).join(',')];
    order.forEach(function (i) {
      lines.push(source.rows[i].map(function (v) { return csvField(v === null ? 'NA' : v); }).join(','));
    });
    return lines.join('\n') + '\n';
  }

  function renderTables() {
    var holder = document.getElementById('tables');
    var blocks = [
      { source: data.rows, title: 'Scores of the ' + rowKind, layer: samples },
      { source: data.columns, title: 'Scores of the ' + columnKind, layer: species },
      { source: data.env, title: 'Environmental vectors' },
      { source: data.envFactors, title: 'Environmental factors' },
      { source: data.groups, title: 'Groups' }
    ];
    blocks.forEach(function (block, n) {
      if (!block.source) return;
      var id = 'table-' + n;
      var wrapper = el('div', { class: 'table-block' });
      var head = el('div', { class: 'table-head' });
      head.appendChild(el('h3', { id: id + '-heading' }, block.title));
      head.appendChild(el('span', { class: 'status' },
        plural(block.source.rows.length, 'row', 'rows') + ' from ' + block.source.file +
        (block.source.rows.length > TABLE_PAGE ? ' (the first ' + TABLE_PAGE + ' shown)' : '') + '; select a column title to sort'));
      var button = el('button', { type: 'button', id: id + '-csv' }, 'Download CSV');
      head.appendChild(button);
      wrapper.appendChild(head);
      var scroll = el('div', { class: 'table-wrap' });
      var built = buildTable(block.source, id + '-heading', true);
      built.table.id = id;
      if (block.layer) built.table.dataset.layer = block.layer.layer;
      scroll.appendChild(built.table);
      wrapper.appendChild(scroll);
      if (built.more) wrapper.appendChild(built.more);
      holder.appendChild(wrapper);
      button.addEventListener('click', function () {
        downloadBlob(new Blob([tableCsv(block.source, built.order())], { type: 'text/csv' }), block.source.file);
      });
      if (block.layer) {
        // A row picked in a table is shown in the plot.
        built.table.addEventListener('click', function (event) {
          var tr = event.target.closest('tbody tr');
          if (!tr) return;
          var point = block.layer.elements[Number(tr.dataset.index)];
          if (point) { showLayer(block.layer, true); selectPoint(point, true); }
        });
      }
    });
  }

  // ---- The plot ---------------------------------------------------------------

  var svg = document.getElementById('plot');
  var wrap = document.getElementById('plot-wrap');
  var tooltip = document.getElementById('tooltip');
  var overlay = document.getElementById('plot-overlay');
  var ring = svgEl('circle', { class: 'ring', visibility: 'hidden' });
  overlay.appendChild(ring);
  var activePoint = null;
  var state = {
    x: 0,
    y: axisCount > 1 ? 1 : -1,
    layers: { rows: true, columns: !!species, labels: true, vectors: vectors.length > 0,
              centroids: centroids.length > 0 && factors.length === 0, ellipses: factors.length > 0, hulls: false },
    factor: factors.length ? 0 : -1,
    ellipse: 'sd',
    highlight: null,     // the group level picked in the legend
    matches: null,       // the set of elements the search found
    view: null,          // {cx, cy, k}: the data point at the centre and pixels per unit
    width: 800,
    height: 600
  };
  // The outline of the groups as the run chose it (--ellipse).
  var recordedEllipse = record && record.settings && record.settings.ellipse;
  if (recordedEllipse === 'se' || recordedEllipse === 'ci95') state.ellipse = recordedEllipse;
  if (recordedEllipse === 'hull') { state.layers.ellipses = false; state.layers.hulls = true; }
  if (recordedEllipse === 'none') state.layers.ellipses = false;
  var groups = {};       // svg layers by name
  var measure = document.createElement('canvas').getContext('2d');

  function shapePath(shape, r) {
    var f = function (v) { return Math.round(v * 100) / 100; };
    switch (shape) {
      case 'square': var s = r * 0.88; return 'M' + f(-s) + ',' + f(-s) + 'H' + f(s) + 'V' + f(s) + 'H' + f(-s) + 'Z';
      case 'triangle': return 'M0,' + f(-1.25 * r) + 'L' + f(1.1 * r) + ',' + f(0.65 * r) + 'L' + f(-1.1 * r) + ',' + f(0.65 * r) + 'Z';
      case 'triangle-down': return 'M0,' + f(1.25 * r) + 'L' + f(1.1 * r) + ',' + f(-0.65 * r) + 'L' + f(-1.1 * r) + ',' + f(-0.65 * r) + 'Z';
      case 'diamond': return 'M0,' + f(-1.3 * r) + 'L' + f(1.1 * r) + ',0L0,' + f(1.3 * r) + 'L' + f(-1.1 * r) + ',0Z';
      case 'cross': var a = r * 0.4, b = r * 1.15;
        return 'M' + f(-a) + ',' + f(-b) + 'H' + f(a) + 'V' + f(-a) + 'H' + f(b) + 'V' + f(a) + 'H' + f(a) + 'V' + f(b) +
          'H' + f(-a) + 'V' + f(a) + 'H' + f(-b) + 'V' + f(-a) + 'H' + f(-a) + 'Z';
      default: return 'M' + f(-r) + ',0a' + f(r) + ',' + f(r) + ' 0 1,0 ' + f(2 * r) + ',0a' + f(r) + ',' + f(r) + ' 0 1,0 ' + f(-2 * r) + ',0Z';
    }
  }
  function markRadius(count) { return count <= 60 ? 5 : count <= 400 ? 4 : count <= 2000 ? 3 : 2.4; }

  function axisLabel(a) {
    var axis = (data.axes || [])[a];
    return 'Axis ' + (a + 1) + (axis && axis.percent !== null ? ' (' + percentText(axis.percent) + '%)' : '');
  }

  function setUpControls() {
    var xSelect = document.getElementById('axis-x'), ySelect = document.getElementById('axis-y');
    for (var a = 0; a < axisCount; a++) {
      xSelect.appendChild(el('option', { value: a }, axisLabel(a)));
      ySelect.appendChild(el('option', { value: a }, axisLabel(a)));
    }
    if (axisCount < 2) ySelect.appendChild(el('option', { value: -1 }, 'none (a strip of one axis)'));
    xSelect.value = String(state.x);
    ySelect.value = String(state.y);
    function changeAxes(event) {
      var x = Number(xSelect.value), y = Number(ySelect.value);
      // Choosing the axis the other one shows swaps the two.
      if (x === y) {
        if (event.target === xSelect) y = state.x; else x = state.y;
        xSelect.value = String(x); ySelect.value = String(y);
      }
      state.x = x; state.y = y;
      state.view = null;
      draw();
    }
    xSelect.addEventListener('change', changeAxes);
    ySelect.addEventListener('change', changeAxes);

    var layers = document.getElementById('layers');
    var toggles = [
      ['rows', capitalised(rowKind), true],
      ['columns', capitalised(columnKind) + (columnKind === rowKind ? ' (columns)' : ''), !!species],
      ['labels', 'Names', true],
      ['vectors', 'Environmental vectors', vectors.length > 0],
      ['centroids', 'Factor centroids', centroids.length > 0],
      ['ellipses', 'Group ellipses', factors.length > 0],
      ['hulls', 'Group hulls', factors.length > 0]
    ];
    toggles.forEach(function (toggle) {
      if (!toggle[2]) return;
      var id = 'layer-' + toggle[0];
      var label = el('label', { class: 'check', for: id });
      var box = el('input', { type: 'checkbox', id: id });
      box.checked = state.layers[toggle[0]];
      box.addEventListener('change', function () { state.layers[toggle[0]] = box.checked; draw(); });
      label.appendChild(box);
      label.appendChild(document.createTextNode(toggle[1]));
      layers.appendChild(label);
    });

    if (factors.length) {
      document.getElementById('group-controls').hidden = false;
      var colourBy = document.getElementById('colour-by');
      factors.forEach(function (factor, i) { colourBy.appendChild(el('option', { value: i }, factor.name)); });
      colourBy.appendChild(el('option', { value: -1 }, 'no grouping'));
      colourBy.value = String(state.factor);
      colourBy.addEventListener('change', function () {
        state.factor = Number(colourBy.value);
        state.highlight = null;
        styleSamples();
        renderLegend();
        draw();
      });
      var ellipseKind = document.getElementById('ellipse-kind');
      ellipseKind.value = state.ellipse;
      ellipseKind.addEventListener('change', function () { state.ellipse = ellipseKind.value; draw(); });
    }

    var search = document.getElementById('search');
    search.addEventListener('input', function () { runSearch(search.value, false); });
    search.addEventListener('keydown', function (event) {
      if (event.key === 'Enter') { event.preventDefault(); runSearch(search.value, true); }
      if (event.key === 'Escape') { search.value = ''; runSearch('', false); }
    });

    document.getElementById('zoom-in').addEventListener('click', function () { zoomBy(1.5); });
    document.getElementById('zoom-out').addEventListener('click', function () { zoomBy(1 / 1.5); });
    document.getElementById('zoom-reset').addEventListener('click', function () { state.view = null; draw(); });
    document.getElementById('download-svg').addEventListener('click', function () {
      downloadBlob(new Blob([exportSvgText()], { type: 'image/svg+xml' }), fileStem() + '-' + pairName() + '.svg');
    });
    document.getElementById('download-png').addEventListener('click', downloadPng);
  }

  function pairName() { return 'axes-' + (state.x + 1) + (state.y >= 0 ? '-' + (state.y + 1) : ''); }

  // The SVG's skeleton: layers in drawing order.
  function buildPlot() {
    svg.textContent = '';
    var defs = svgEl('defs');
    var clip = svgEl('clipPath', { id: 'plot-clip' });
    groups.clipRect = svgEl('rect');
    clip.appendChild(groups.clipRect);
    defs.appendChild(clip);
    var marker = svgEl('marker', { id: 'arrow-head', viewBox: '0 0 10 10', refX: '9', refY: '5',
      markerWidth: '7', markerHeight: '7', orient: 'auto-start-reverse' });
    marker.appendChild(svgEl('path', { d: 'M0,0L10,5L0,10Z', fill: '#333' }));
    defs.appendChild(marker);
    svg.appendChild(defs);
    groups.frame = svgEl('rect', { class: 'frame' });
    svg.appendChild(groups.frame);
    ['grid', 'ticks'].forEach(function (name) { groups[name] = svgEl('g', { class: name }); svg.appendChild(groups[name]); });
    var body = svgEl('g', { 'clip-path': 'url(#plot-clip)' });
    ['hulls', 'ellipses', 'zero', 'columns', 'rows', 'vectors', 'centroids', 'leaders', 'labels'].forEach(function (name) {
      groups[name] = svgEl('g', { class: 'layer-' + name, 'data-group': name });
      body.appendChild(groups[name]);
    });
    svg.appendChild(body);
    groups.titles = svgEl('g');
    svg.appendChild(groups.titles);

    [samples, species].forEach(function (layer) {
      if (!layer) return;
      var radius = markRadius(layer.names.length);
      var isColumn = layer === species;
      var shape = shapePath(isColumn ? 'triangle' : 'circle', radius);
      var fragment = document.createDocumentFragment();
      layer.elements = layer.names.map(function (name, i) {
        var point = svgEl('path', { class: 'point' + (isColumn ? ' column' : ' row'), d: shape, tabindex: '-1',
          'data-name': name, 'data-layer': layer.layer, 'data-index': String(i), role: 'img' });
        fragment.appendChild(point);
        return point;
      });
      groups[layer.layer].appendChild(fragment);
      layer.radius = radius;
    });
    if (samples.elements.length) samples.elements[0].setAttribute('tabindex', '0');
    styleSamples();
  }

  function currentFactor() { return state.factor >= 0 ? factors[state.factor] : null; }
  function levelStyle(factor, level) {
    var index = factor.levels.indexOf(level);
    if (index < 0) return { colour: '#888', shape: 'circle' };
    return { colour: PALETTE[index % PALETTE.length], shape: SHAPES[index % SHAPES.length] };
  }

  function styleSamples() {
    var factor = currentFactor();
    var opacity = samples.names.length > 1000 ? '0.75' : '1';
    samples.elements.forEach(function (point, i) {
      var style = factor ? levelStyle(factor, factor.membership[i]) : { colour: SAMPLE_COLOUR, shape: 'circle' };
      point.setAttribute('d', shapePath(style.shape, samples.radius));
      point.setAttribute('fill', style.colour);
      point.setAttribute('fill-opacity', opacity);
      point.classList.toggle('dim', !!(factor && state.highlight !== null && factor.membership[i] !== state.highlight));
    });
  }

  function pointLabel(layer, i) {
    var text = layer.names[i] + ', ' + (layer === species ? columnKind : rowKind);
    var factor = currentFactor();
    if (layer === samples && factor && factor.membership[i] !== null) text += ', ' + factor.name + ' ' + factor.membership[i];
    for (var a = 0; a < layer.axisCount; a++) text += '; axis ' + (a + 1) + ' ' + formatNumber(layer.scores[a][i]);
    return text;
  }

  // The view that shows every point of both layers, equal units on both axes.
  function fitView() {
    var xs = [], ys = [];
    [samples, species].forEach(function (layer) {
      if (!layer) return;
      xs.push(layer.scores[state.x]);
      ys.push(state.y >= 0 ? layer.scores[state.y] : null);
    });
    var minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
    xs.forEach(function (column, n) {
      for (var i = 0; i < column.length; i++) {
        var x = column[i], y = ys[n] ? ys[n][i] : 0;
        if (!isFinite(x) || !isFinite(y)) continue;
        if (x < minX) minX = x; if (x > maxX) maxX = x;
        if (y < minY) minY = y; if (y > maxY) maxY = y;
      }
    });
    if (!isFinite(minX)) { minX = 0; maxX = 1; minY = 0; maxY = 1; }
    var spanX = maxX - minX || 1, spanY = maxY - minY || spanX * 0.2;
    var plotW = state.width - MARGIN.left - MARGIN.right, plotH = state.height - MARGIN.top - MARGIN.bottom;
    var k = Math.min(plotW / (spanX * 1.1), plotH / (spanY * 1.1));
    return { cx: (minX + maxX) / 2, cy: (minY + maxY) / 2, k: k };
  }

  function toScreenX(x) { return MARGIN.left + (state.width - MARGIN.left - MARGIN.right) / 2 + (x - state.view.cx) * state.view.k; }
  function toScreenY(y) { return MARGIN.top + (state.height - MARGIN.top - MARGIN.bottom) / 2 - (y - state.view.cy) * state.view.k; }
  function fromScreenX(px) { return state.view.cx + (px - MARGIN.left - (state.width - MARGIN.left - MARGIN.right) / 2) / state.view.k; }
  function fromScreenY(py) { return state.view.cy - (py - MARGIN.top - (state.height - MARGIN.top - MARGIN.bottom) / 2) / state.view.k; }

  function niceTicks(low, high, count) {
    var span = high - low;
    if (!(span > 0)) return [low];
    var step = Math.pow(10, Math.floor(Math.log10(span / count)));
    var error = span / count / step;
    if (error >= 7.5) step *= 10; else if (error >= 3.5) step *= 5; else if (error >= 1.5) step *= 2;
    var ticks = [];
    for (var t = Math.ceil(low / step) * step; t <= high + step * 1e-9; t += step) ticks.push(Math.abs(t) < step * 1e-9 ? 0 : t);
    return ticks;
  }

  function drawFrame() {
    var left = MARGIN.left, top = MARGIN.top;
    var right = state.width - MARGIN.right, bottom = state.height - MARGIN.bottom;
    [groups.frame, groups.clipRect].forEach(function (rect) {
      rect.setAttribute('x', left); rect.setAttribute('y', top);
      rect.setAttribute('width', right - left); rect.setAttribute('height', bottom - top);
    });
    groups.grid.textContent = '';
    groups.ticks.textContent = '';
    groups.titles.textContent = '';
    var xTicks = niceTicks(fromScreenX(left), fromScreenX(right), Math.max(3, Math.round((right - left) / 90)));
    xTicks.forEach(function (t) {
      var px = toScreenX(t);
      groups.grid.appendChild(svgEl('line', { x1: px, x2: px, y1: top, y2: bottom }));
      var tick = svgEl('g', { class: 'tick' });
      tick.appendChild(svgEl('line', { x1: px, x2: px, y1: bottom, y2: bottom + 5, stroke: '#999' }));
      var text = svgEl('text', { x: px, y: bottom + 18, 'text-anchor': 'middle' });
      text.textContent = formatNumber(Number(t.toPrecision(10)));
      tick.appendChild(text);
      groups.ticks.appendChild(tick);
    });
    var title = svgEl('text', { class: 'axis-title', x: (left + right) / 2, y: state.height - 10, 'text-anchor': 'middle' });
    title.textContent = axisLabel(state.x);
    groups.titles.appendChild(title);
    if (state.y >= 0) {
      var yTicks = niceTicks(fromScreenY(bottom), fromScreenY(top), Math.max(3, Math.round((bottom - top) / 70)));
      yTicks.forEach(function (t) {
        var py = toScreenY(t);
        groups.grid.appendChild(svgEl('line', { x1: left, x2: right, y1: py, y2: py }));
        var tick = svgEl('g', { class: 'tick' });
        tick.appendChild(svgEl('line', { x1: left - 5, x2: left, y1: py, y2: py, stroke: '#999' }));
        var text = svgEl('text', { x: left - 8, y: py + 4, 'text-anchor': 'end' });
        text.textContent = formatNumber(Number(t.toPrecision(10)));
        tick.appendChild(text);
        groups.ticks.appendChild(tick);
      });
      var yTitle = svgEl('text', { class: 'axis-title', 'text-anchor': 'middle',
        transform: 'translate(16,' + (top + bottom) / 2 + ') rotate(-90)' });
      yTitle.textContent = axisLabel(state.y);
      groups.titles.appendChild(yTitle);
    }
  }

  function layerX(layer, i) { return layer.scores[state.x][i]; }
  function layerY(layer, i) { return state.y >= 0 ? layer.scores[state.y][i] : 0; }

  function placePoints(layer) {
    if (!layer) return;
    var visible = state.layers[layer.layer];
    groups[layer.layer].classList.toggle('hidden', !visible);
    var xs = layer.scores[state.x], ys = state.y >= 0 ? layer.scores[state.y] : null;
    for (var i = 0; i < layer.elements.length; i++) {
      var x = xs[i], y = ys ? ys[i] : 0;
      var point = layer.elements[i];
      if (!isFinite(x) || !isFinite(y)) { point.setAttribute('visibility', 'hidden'); continue; }
      point.setAttribute('transform', 'translate(' + toScreenX(x).toFixed(2) + ',' + toScreenY(y).toFixed(2) + ')');
    }
  }

  function updateAriaLabels() {
    [samples, species].forEach(function (layer) {
      if (!layer) return;
      layer.elements.forEach(function (point, i) { point.setAttribute('aria-label', pointLabel(layer, i)); });
    });
  }

  // Names beside the points: each at the first of eight places around its
  // point that overlaps no name or point placed before; left out otherwise.
  function drawLabels() {
    groups.labels.textContent = '';
    groups.leaders.textContent = '';
    if (!state.layers.labels) return;
    var left = MARGIN.left, top = MARGIN.top, right = state.width - MARGIN.right, bottom = state.height - MARGIN.bottom;
    var cell = 40, grid = {};
    function key(cx, cy) { return cx + ',' + cy; }
    function addBox(box) {
      for (var cx = Math.floor(box.x0 / cell); cx <= Math.floor(box.x1 / cell); cx++)
        for (var cy = Math.floor(box.y0 / cell); cy <= Math.floor(box.y1 / cell); cy++)
          (grid[key(cx, cy)] = grid[key(cx, cy)] || []).push(box);
    }
    function collides(box) {
      if (box.x0 < left || box.x1 > right || box.y0 < top || box.y1 > bottom) return true;
      for (var cx = Math.floor(box.x0 / cell); cx <= Math.floor(box.x1 / cell); cx++)
        for (var cy = Math.floor(box.y0 / cell); cy <= Math.floor(box.y1 / cell); cy++) {
          var list = grid[key(cx, cy)];
          if (list) for (var n = 0; n < list.length; n++) {
            var o = list[n];
            if (box.x0 < o.x1 && box.x1 > o.x0 && box.y0 < o.y1 && box.y1 > o.y0) return true;
          }
        }
      return false;
    }
    var candidates = [];
    [samples, species].forEach(function (layer) {
      if (!layer || !state.layers[layer.layer]) return;
      var inView = [];
      for (var i = 0; i < layer.elements.length; i++) {
        var px = toScreenX(layerX(layer, i)), py = toScreenY(layerY(layer, i));
        if (px >= left && px <= right && py >= top && py <= bottom) inView.push({ layer: layer, i: i, px: px, py: py });
      }
      inView.forEach(function (p) {
        var r = layer.radius + 1;
        addBox({ x0: p.px - r, x1: p.px + r, y0: p.py - r, y1: p.py + r });
      });
      var matched = inView.filter(function (p) { return state.matches && state.matches.has(layer.elements[p.i]); });
      candidates = candidates.concat(matched);
      if (inView.length <= LABEL_LIMIT) candidates = candidates.concat(inView.filter(function (p) { return matched.indexOf(p) < 0; }));
    });
    var fragment = document.createDocumentFragment();
    var leaders = document.createDocumentFragment();
    candidates.forEach(function (p) {
      var isColumn = p.layer === species;
      var name = p.layer.names[p.i];
      var match = state.matches && state.matches.has(p.layer.elements[p.i]);
      measure.font = (isColumn ? 'italic ' : '') + (match ? '700 12px ' : '11px ') + 'sans-serif';
      var width = measure.measureText(name).width, height = match ? 13 : 12;
      var gap = p.layer.radius + 3;
      var places = [[gap, -height / 2], [-gap - width, -height / 2], [-width / 2, -gap - height], [-width / 2, gap],
        [gap, -gap - height], [-gap - width, -gap - height], [gap, gap], [-gap - width, gap],
        [2.5 * gap, -height / 2], [-2.5 * gap - width, -height / 2], [-width / 2, -2.5 * gap - height], [-width / 2, 2.5 * gap]];
      for (var n = 0; n < places.length; n++) {
        var box = { x0: p.px + places[n][0], y0: p.py + places[n][1] };
        box.x1 = box.x0 + width; box.y1 = box.y0 + height;
        if (collides(box) && !(match && n === places.length - 1)) continue;
        addBox(box);
        var text = svgEl('text', { class: 'label' + (isColumn ? ' column' : '') + (match ? ' match' : ''),
          x: box.x0.toFixed(1), y: (box.y1 - 2.5).toFixed(1), 'data-label-for': name, 'aria-hidden': 'true' });
        text.textContent = name;
        fragment.appendChild(text);
        if (n >= 8) {
          var tx = Math.max(box.x0, Math.min(p.px, box.x1)), ty = Math.max(box.y0, Math.min(p.py, box.y1));
          leaders.appendChild(svgEl('line', { class: 'leader', x1: p.px, y1: p.py, x2: tx, y2: ty }));
        }
        break;
      }
    });
    groups.labels.appendChild(fragment);
    groups.leaders.appendChild(leaders);
  }

  // ---- Groups: ellipses and hulls, drawn for the axes shown ------------------

  function groupMembers(factor, level) {
    var xs = [], ys = [];
    for (var i = 0; i < samples.names.length; i++) {
      if (factor.membership[i] !== level) continue;
      var x = layerX(samples, i), y = layerY(samples, i);
      if (isFinite(x) && isFinite(y)) { xs.push(x); ys.push(y); }
    }
    return { xs: xs, ys: ys };
  }

  // The ellipse of a group as ordination programs in R draw it: centred on
  // the group's mean, shaped by the covariance of its scores (n - 1
  // divisor), which for "se" is divided by n; "ci95" is the "se" ellipse
  // scaled to hold 95 % of a two-dimensional normal distribution.
  function groupEllipse(xs, ys, kind) {
    var n = xs.length;
    if (n < 2) return null;  // one member has no spread; two give a flat ellipse
    var mx = 0, my = 0;
    for (var i = 0; i < n; i++) { mx += xs[i]; my += ys[i]; }
    mx /= n; my /= n;
    var sxx = 0, syy = 0, sxy = 0;
    for (i = 0; i < n; i++) {
      var dx = xs[i] - mx, dy = ys[i] - my;
      sxx += dx * dx; syy += dy * dy; sxy += dx * dy;
    }
    sxx /= n - 1; syy /= n - 1; sxy /= n - 1;
    var scale = 1;
    if (kind === 'se' || kind === 'ci95') { sxx /= n; syy /= n; sxy /= n; }
    if (kind === 'ci95') scale = CHI2_95_2DF_ROOT;
    // A square root of the covariance (Cholesky) maps the unit circle onto
    // the ellipse.
    var a = Math.sqrt(Math.max(sxx, 0));
    var b = a > 0 ? sxy / a : 0;
    var c = Math.sqrt(Math.max(syy - b * b, 0));
    var points = [];
    for (var s = 0; s < 72; s++) {
      var t = 2 * Math.PI * s / 72, u = Math.cos(t), v = Math.sin(t);
      points.push([mx + scale * a * u, my + scale * (b * u + c * v)]);
    }
    return points;
  }

  function convexHull(xs, ys) {
    var pts = xs.map(function (x, i) { return [x, ys[i]]; }).sort(function (p, q) { return p[0] - q[0] || p[1] - q[1]; });
    if (pts.length < 3) return null;
    function cross(o, a, b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); }
    var lower = [], upper = [];
    pts.forEach(function (p) {
      while (lower.length >= 2 && cross(lower[lower.length - 2], lower[lower.length - 1], p) <= 0) lower.pop();
      lower.push(p);
    });
    for (var i = pts.length - 1; i >= 0; i--) {
      var p = pts[i];
      while (upper.length >= 2 && cross(upper[upper.length - 2], upper[upper.length - 1], p) <= 0) upper.pop();
      upper.push(p);
    }
    return lower.slice(0, -1).concat(upper.slice(0, -1));
  }

  function outlinePath(points) {
    return points.map(function (p, i) {
      return (i ? 'L' : 'M') + toScreenX(p[0]).toFixed(1) + ',' + toScreenY(p[1]).toFixed(1);
    }).join('') + 'Z';
  }

  function drawGroupShapes() {
    groups.ellipses.textContent = '';
    groups.hulls.textContent = '';
    var factor = currentFactor();
    if (!factor || !state.layers.rows || state.y < 0) return;
    factor.levels.forEach(function (level) {
      var style = levelStyle(factor, level);
      var members = groupMembers(factor, level);
      var dim = state.highlight !== null && state.highlight !== level;
      if (state.layers.ellipses) {
        var ellipse = groupEllipse(members.xs, members.ys, state.ellipse);
        if (ellipse) groups.ellipses.appendChild(svgEl('path', { class: 'ellipse' + (dim ? ' dim' : ''), d: outlinePath(ellipse),
          fill: style.colour, stroke: style.colour, 'data-layer': 'ellipses', 'data-name': level }));
      }
      if (state.layers.hulls) {
        var hull = convexHull(members.xs, members.ys);
        if (hull) groups.hulls.appendChild(svgEl('path', { class: 'hull' + (dim ? ' dim' : ''), d: outlinePath(hull),
          fill: style.colour, stroke: style.colour, 'data-layer': 'hulls', 'data-name': level }));
      }
    });
  }

  // ---- Environmental vectors and factor centroids -----------------------------

  // The arrows start at the centroid of the samples. In the axes env.csv's
  // vectors were fitted in they are the fitted directions scaled by the
  // square root of r2; in any other pair, the correlations with the two axes.
  function drawVectors() {
    groups.vectors.textContent = '';
    if (!state.layers.vectors || !vectors.length || state.y < 0) return '';
    var fitted = state.x === envPair[0] && state.y === envPair[1];
    var swapped = state.x === envPair[1] && state.y === envPair[0];
    var mx = 0, my = 0, n = 0;
    for (var i = 0; i < samples.names.length; i++) {
      var x = layerX(samples, i), y = layerY(samples, i);
      if (isFinite(x) && isFinite(y)) { mx += x; my += y; n++; }
    }
    if (n) { mx /= n; my /= n; }
    var arrows = vectors.map(function (v) {
      var dx, dy;
      if (fitted || swapped) {
        var length = isFinite(v.r2) ? Math.sqrt(Math.max(v.r2, 0)) : 1;
        dx = v.cosines[fitted ? 0 : 1] * length; dy = v.cosines[fitted ? 1 : 0] * length;
      } else {
        dx = v.correlations[state.x]; dy = v.correlations[state.y];
      }
      return { name: v.name, dx: dx, dy: dy };
    }).filter(function (a) { return isFinite(a.dx) && isFinite(a.dy); });
    // Scaled so that the longest arrow reaches 40 % of the shorter side.
    var longest = Math.max.apply(null, arrows.map(function (a) { return Math.hypot(a.dx, a.dy); }).concat([1e-12]));
    var plotSide = Math.min(state.width - MARGIN.left - MARGIN.right, state.height - MARGIN.top - MARGIN.bottom);
    var multiplier = 0.4 * plotSide / longest;
    var ox = toScreenX(mx), oy = toScreenY(my);
    arrows.forEach(function (a) {
      var g = svgEl('g', { class: 'vector', 'data-layer': 'vectors', 'data-name': a.name });
      var tx = ox + a.dx * multiplier, ty = oy - a.dy * multiplier;
      g.appendChild(svgEl('line', { x1: ox, y1: oy, x2: tx.toFixed(1), y2: ty.toFixed(1), 'marker-end': 'url(#arrow-head)' }));
      var text = svgEl('text', { x: (tx + (a.dx >= 0 ? 4 : -4)).toFixed(1), y: (ty + (a.dy >= 0 ? -4 : 12)).toFixed(1),
        'text-anchor': a.dx >= 0 ? 'start' : 'end' });
      text.textContent = a.name;
      g.appendChild(text);
      groups.vectors.appendChild(g);
    });
    return fitted || swapped ? 'Arrows: fitted environmental vectors (length √r²).'
      : 'Arrows: correlations of the variables with the axes shown (vectors were fitted in axes ' +
        (envPair[0] + 1) + ' and ' + (envPair[1] + 1) + ').';
  }

  function drawCentroids() {
    groups.centroids.textContent = '';
    if (!state.layers.centroids || !centroids.length) return;
    centroids.forEach(function (c) {
      var x = c.position[state.x], y = state.y >= 0 ? c.position[state.y] : 0;
      if (!isFinite(x) || !isFinite(y)) return;
      var px = toScreenX(x), py = toScreenY(y);
      var g = svgEl('g', { class: 'centroid', 'data-layer': 'centroids', 'data-name': c.variable + ': ' + c.level,
        transform: 'translate(' + px.toFixed(1) + ',' + py.toFixed(1) + ')' });
      g.appendChild(svgEl('path', { d: shapePath('cross', 4) }));
      var text = svgEl('text', { x: 6, y: -5 });
      text.textContent = c.variable + ': ' + c.level;
      g.appendChild(text);
      groups.centroids.appendChild(g);
    });
  }

  // ---- Drawing, legend, caption -------------------------------------------

  var drawPending = false;
  function draw() {
    if (!state.view) state.view = fitView();
    drawFrame();
    placePoints(samples);
    placePoints(species);
    drawGroupShapes();
    var vectorNote = drawVectors();
    drawCentroids();
    groups.zero.textContent = '';
    if (state.y < 0) {
      var py = toScreenY(0);
      groups.zero.appendChild(svgEl('line', { class: 'zero', x1: MARGIN.left, x2: state.width - MARGIN.right, y1: py, y2: py }));
    }
    drawLabels();
    updateCaption(vectorNote);
    hideTooltip();
  }
  function drawSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(function () { drawPending = false; draw(); });
  }

  function updateCaption(vectorNote) {
    var text = (state.y >= 0 ? axisLabel(state.y) + ' against ' + axisLabel(state.x).replace('Axis', 'axis')
      : 'Strip of ' + axisLabel(state.x).replace('Axis', 'axis')) + ': ';
    var parts = [];
    if (state.layers.rows) parts.push(plural(samples.names.length, rowKind, rowKind));
    if (species && state.layers.columns) parts.push(plural(species.names.length, columnKind, columnKind) + ' (outlined triangles, names in italics)');
    text += parts.join(' and ') + (parts.length ? '.' : 'no points shown.');
    text += ' Both axes have the same scale.';
    if (vectorNote) text += ' ' + vectorNote;
    var ellipseNames = { sd: 'one standard deviation', se: 'one standard error', ci95: '95% confidence' };
    var factor = currentFactor();
    if (factor && state.layers.ellipses && state.y >= 0) text += ' Ellipses: ' + ellipseNames[state.ellipse] + ' of each ' + factor.name + ' group.';
    if (factor && state.layers.hulls && state.y >= 0) text += ' Dashed outlines: convex hulls of the groups.';
    document.getElementById('plot-caption').textContent = text;
  }

  function legendSwatch(shape, colour, outline) {
    var icon = svgEl('svg', { viewBox: '-7 -7 14 14', 'aria-hidden': 'true' });
    icon.appendChild(svgEl('path', { d: shapePath(shape, 5), fill: outline ? 'none' : colour, stroke: outline ? colour : '#fff', 'stroke-width': outline ? 1.5 : 0.6 }));
    return icon;
  }

  function renderLegend() {
    var legend = document.getElementById('legend');
    legend.textContent = '';
    var factor = currentFactor();
    if (factor) {
      legend.appendChild(el('span', { class: 'legend-title' }, factor.name + ' (select to highlight):'));
      factor.levels.forEach(function (level) {
        var count = factor.membership.filter(function (m) { return m === level; }).length;
        var style = levelStyle(factor, level);
        var button = el('button', { type: 'button', 'aria-pressed': String(state.highlight === level), 'data-level': level });
        button.appendChild(legendSwatch(style.shape, style.colour, false));
        button.appendChild(document.createTextNode(level + ' (' + count + ')'));
        button.addEventListener('click', function () {
          state.highlight = state.highlight === level ? null : level;
          styleSamples();
          renderLegend();
          drawGroupShapes();
          legend.querySelector('[data-level="' + CSS.escape(level) + '"]').focus();
        });
        legend.appendChild(button);
      });
    } else {
      var entry = el('span', { class: 'entry' });
      entry.appendChild(legendSwatch('circle', SAMPLE_COLOUR, false));
      entry.appendChild(document.createTextNode(rowKind));
      legend.appendChild(entry);
    }
    if (species) {
      var speciesEntry = el('span', { class: 'entry' });
      speciesEntry.appendChild(legendSwatch('triangle', '#d55e00', true));
      speciesEntry.appendChild(document.createTextNode(columnKind));
      legend.appendChild(speciesEntry);
    }
  }

  // ---- Tooltip, focus and keyboard ----------------------------------------------

  function layerOf(point) { return point.getAttribute('data-layer') === 'columns' ? species : samples; }

  function showTooltip(point) {
    var layer = layerOf(point), i = Number(point.getAttribute('data-index'));
    tooltip.textContent = '';
    var name = el('strong', { class: layer === species ? 'species' : '' }, layer.names[i]);
    tooltip.appendChild(name);
    var kind = layer === species ? columnKind : rowKind;
    var short = shortNames[layer === species ? 'column' : 'row'][layer.names[i]];
    var detail = kind + (short && short !== layer.names[i] ? ', worksheet name ' + short : '');
    var factor = currentFactor();
    if (layer === samples && factor) detail += ', ' + factor.name + ': ' + (factor.membership[i] === null ? 'none' : factor.membership[i]);
    tooltip.appendChild(el('span', null, detail));
    var table = el('table');
    for (var a = 0; a < layer.axisCount; a++) {
      var tr = el('tr', { class: a === state.x || a === state.y ? 'current' : '' });
      tr.appendChild(el('td', null, 'Axis ' + (a + 1)));
      tr.appendChild(el('td', null, formatNumber(layer.scores[a][i])));
      table.appendChild(tr);
    }
    tooltip.appendChild(table);
    tooltip.hidden = false;
    var px = toScreenX(layerX(layer, i)), py = toScreenY(layerY(layer, i));
    var scale = svg.clientWidth / state.width || 1;
    var left = px * scale + 12, top = py * scale + 12;
    var boxWidth = tooltip.offsetWidth, boxHeight = tooltip.offsetHeight;
    if (left + boxWidth > wrap.clientWidth) left = px * scale - boxWidth - 12;
    if (top + boxHeight > wrap.clientHeight) top = py * scale - boxHeight - 12;
    tooltip.style.transform = 'translate(' + Math.round(Math.max(0, left)) + 'px,' + Math.round(Math.max(0, top)) + 'px)';
    // The ring around the point is drawn on a layer of its own above the
    // plot, so that hovering repaints neither the plot nor its thousands of
    // marks.
    ring.setAttribute('cx', px.toFixed(2));
    ring.setAttribute('cy', py.toFixed(2));
    ring.setAttribute('r', String(layer.radius + 3));
    ring.removeAttribute('visibility');
    activePoint = point;
  }
  function hideTooltip() {
    tooltip.hidden = true;
    ring.setAttribute('visibility', 'hidden');
    activePoint = null;
  }

  function showLayer(layer, visible) {
    if (state.layers[layer.layer] === visible) return;
    state.layers[layer.layer] = visible;
    var box = document.getElementById('layer-' + layer.layer);
    if (box) box.checked = visible;
    draw();
  }

  // Moves the keyboard focus (and the tooltip) to `point`, bringing it into
  // view when it is outside.
  function selectPoint(point, scroll) {
    var layer = layerOf(point), i = Number(point.getAttribute('data-index'));
    var px = toScreenX(layerX(layer, i)), py = toScreenY(layerY(layer, i));
    if (px < MARGIN.left || px > state.width - MARGIN.right || py < MARGIN.top || py > state.height - MARGIN.bottom) {
      state.view.cx = layerX(layer, i); state.view.cy = layerY(layer, i);
      draw();
    }
    svg.querySelectorAll('.point[tabindex="0"]').forEach(function (p) { p.setAttribute('tabindex', '-1'); });
    point.setAttribute('tabindex', '0');
    if (scroll) svg.scrollIntoView({ block: 'nearest' });
    point.focus({ preventScroll: !scroll });
    showTooltip(point);
  }

  // The next point from `point` in the direction of an arrow key: the
  // nearest one whose offset lies mostly in that direction.
  function neighbour(point, dx, dy) {
    var from = layerOf(point), fi = Number(point.getAttribute('data-index'));
    var fx = toScreenX(layerX(from, fi)), fy = toScreenY(layerY(from, fi));
    var best = null, bestScore = Infinity;
    [samples, species].forEach(function (layer) {
      if (!layer || !state.layers[layer.layer]) return;
      for (var i = 0; i < layer.elements.length; i++) {
        if (layer === from && i === fi) continue;
        var ox = toScreenX(layerX(layer, i)) - fx, oy = toScreenY(layerY(layer, i)) - fy;
        var along = ox * dx + oy * dy, across = Math.abs(ox * dy - oy * dx);
        if (!(along > 0) || across > along * 2) continue;
        var score = along + 2 * across;
        if (score < bestScore) { bestScore = score; best = layer.elements[i]; }
      }
    });
    return best;
  }

  function zoomBy(factor, px, py) {
    if (!state.view) state.view = fitView();
    var cx = px === undefined ? state.view.cx : fromScreenX(px), cy = py === undefined ? state.view.cy : fromScreenY(py);
    state.view.cx = cx + (state.view.cx - cx) / factor;
    state.view.cy = cy + (state.view.cy - cy) / factor;
    state.view.k *= factor;
    drawSoon();
  }

  function setUpInteraction() {
    svg.addEventListener('pointerover', function (event) {
      var point = event.target.closest && event.target.closest('.point');
      if (point) showTooltip(point);
    });
    svg.addEventListener('pointerout', function (event) {
      var point = event.target.closest && event.target.closest('.point');
      if (point && point !== document.activeElement) hideTooltip();
    });
    svg.addEventListener('focusin', function (event) {
      var point = event.target.closest && event.target.closest('.point');
      if (point) showTooltip(point);
    });
    svg.addEventListener('focusout', function () { hideTooltip(); });
    svg.addEventListener('keydown', function (event) {
      var point = event.target.closest && event.target.closest('.point');
      var directions = { ArrowRight: [1, 0], ArrowLeft: [-1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      var step = 60 / (state.view ? state.view.k : 1);
      if (directions[event.key]) {
        event.preventDefault();
        var d = directions[event.key];
        if (point) {
          var next = neighbour(point, d[0], d[1]);
          if (next) selectPoint(next, false);
        } else {
          state.view.cx += d[0] * step; state.view.cy -= d[1] * step;
          drawSoon();
        }
      } else if (event.key === '+' || event.key === '=') { event.preventDefault(); zoomBy(1.5); }
      else if (event.key === '-' || event.key === '_') { event.preventDefault(); zoomBy(1 / 1.5); }
      else if (event.key === '0') { event.preventDefault(); state.view = null; draw(); }
      else if (event.key === 'Escape') { hideTooltip(); svg.focus(); }
      else if ((event.key === 'Enter' || event.key === ' ') && !point) {
        event.preventDefault();
        var first = svg.querySelector('.point[tabindex="0"]');
        if (first) selectPoint(first, false);
      }
    });
    svg.addEventListener('wheel', function (event) {
      event.preventDefault();
      var rect = svg.getBoundingClientRect(), scale = state.width / rect.width;
      zoomBy(Math.exp(-event.deltaY * 0.0015), (event.clientX - rect.left) * scale, (event.clientY - rect.top) * scale);
    }, { passive: false });
    var drag = null;
    svg.addEventListener('pointerdown', function (event) {
      if (event.button !== 0) return;
      drag = { x: event.clientX, y: event.clientY, cx: state.view.cx, cy: state.view.cy, moved: false };
      svg.setPointerCapture(event.pointerId);
    });
    svg.addEventListener('pointermove', function (event) {
      if (!drag) return;
      var rect = svg.getBoundingClientRect(), scale = state.width / rect.width;
      var dx = (event.clientX - drag.x) * scale, dy = (event.clientY - drag.y) * scale;
      if (!drag.moved && Math.hypot(dx, dy) < 3) return;
      drag.moved = true;
      svg.classList.add('dragging');
      state.view.cx = drag.cx - dx / state.view.k;
      state.view.cy = drag.cy + dy / state.view.k;
      drawSoon();
    });
    function endDrag() { drag = null; svg.classList.remove('dragging'); }
    svg.addEventListener('pointerup', endDrag);
    svg.addEventListener('pointercancel', endDrag);

    if (typeof ResizeObserver === 'function') {
      new ResizeObserver(function () { resize(); }).observe(wrap);
    } else {
      window.addEventListener('resize', resize);
    }
  }

  function measurePlot() {
    var width = Math.max(320, Math.round(svg.clientWidth)), height = Math.max(300, Math.round(svg.clientHeight));
    state.width = width; state.height = height;
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    overlay.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    svg.setAttribute('width', width);
    svg.setAttribute('height', height);
  }

  function resize() {
    var width = Math.max(320, Math.round(svg.clientWidth)), height = Math.max(300, Math.round(svg.clientHeight));
    if (width === state.width && height === state.height) return;
    var fresh = !state.view;
    var oldScale = state.view ? Math.min(state.width, state.height) : 0;
    state.width = width; state.height = height;
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    overlay.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    svg.setAttribute('width', width);
    svg.setAttribute('height', height);
    if (!fresh) state.view.k *= Math.min(width, height) / oldScale;
    draw();
  }

  // ---- Search ------------------------------------------------------------------

  // Highlights the names that equal the query (ignoring case), or else those
  // that hold it. With `go`, focuses the first one found.
  function runSearch(query, go) {
    var q = query.trim().toLowerCase();
    svg.querySelectorAll('.point.match').forEach(function (p) { p.classList.remove('match'); });
    var status = document.getElementById('search-status');
    if (!q) { state.matches = null; status.textContent = ''; drawLabels(); return; }
    var exact = [], partial = [];
    [samples, species].forEach(function (layer) {
      if (!layer) return;
      layer.names.forEach(function (name, i) {
        var lower = name.toLowerCase();
        if (lower === q) exact.push(layer.elements[i]);
        else if (lower.indexOf(q) >= 0) partial.push(layer.elements[i]);
      });
    });
    var found = exact.length ? exact : partial;
    state.matches = new Set(found);
    found.forEach(function (p) { p.classList.add('match'); p.parentNode.appendChild(p); });
    status.textContent = found.length === 0 ? 'no name holds "' + query.trim() + '"'
      : found.length === 1 ? 'found ' + found[0].getAttribute('data-name') : plural(found.length, 'match', 'matches');
    drawLabels();
    if (go && found.length) {
      var point = found[0];
      showLayer(layerOf(point), true);
      selectPoint(point, true);
    }
  }

  // ---- Downloads -------------------------------------------------------------

  // The plot's rules of the page's style sheet, for the downloaded SVG.
  function plotRules() {
    var rules = [];
    Array.prototype.forEach.call(document.styleSheets, function (sheet) {
      Array.prototype.forEach.call(sheet.cssRules, function (rule) {
        if (rule.selectorText && rule.selectorText.indexOf('#plot') >= 0) rules.push(rule.cssText);
      });
    });
    return rules.join('\n') + '\n#plot text { font-family: "DejaVu Sans", Arial, sans-serif; }';
  }

  function exportSvgText() {
    var copy = svg.cloneNode(true);
    copy.setAttribute('xmlns', SVG_NS);
    copy.setAttribute('id', 'plot');
    copy.removeAttribute('tabindex');
    copy.removeAttribute('style');
    copy.querySelectorAll('[tabindex]').forEach(function (node) { node.removeAttribute('tabindex'); });
    copy.querySelectorAll('.hidden').forEach(function (node) { node.remove(); });
    var style = document.createElementNS(SVG_NS, 'style');
    style.textContent = plotRules();
    copy.insertBefore(style, copy.firstChild);
    var title = document.createElementNS(SVG_NS, 'title');
    title.textContent = (data.title || 'Ordination') + ': ' + document.getElementById('plot-caption').textContent;
    copy.insertBefore(title, copy.firstChild);
    return new XMLSerializer().serializeToString(copy);
  }

  function downloadPng() {
    var text = exportSvgText();
    var image = new Image();
    var url = URL.createObjectURL(new Blob([text], { type: 'image/svg+xml' }));
    image.onload = function () {
      var factor = 2;
      var canvas = document.createElement('canvas');
      canvas.width = state.width * factor; canvas.height = state.height * factor;
      var context = canvas.getContext('2d');
      context.fillStyle = '#fff';
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
      URL.revokeObjectURL(url);
      canvas.toBlob(function (blob) { downloadBlob(blob, fileStem() + '-' + pairName() + '.png'); }, 'image/png');
    };
    image.onerror = function () { URL.revokeObjectURL(url); document.getElementById('search-status').textContent = 'the PNG could not be made'; };
    image.src = url;
  }

  // ---- Start ---------------------------------------------------------------------

  var started = performance.now();
  renderSummary();
  setUpControls();
  // The plot's size is measured while it is empty, which costs no layout of
  // its marks.
  measurePlot();
  buildPlot();
  renderLegend();
  setUpInteraction();
  draw();
  updateAriaLabels();
  renderTables();
  // For tests and the curious: how long the page took to draw itself.
  document.documentElement.setAttribute('data-render-ms', String(Math.round(performance.now() - started)));
  window.bcpolarReport = {
    data: data,
    state: state,
    activePoint: function () { return activePoint; },
    screenPosition: function (layerName, index) {
      var layer = layerName === 'columns' ? species : samples;
      return [toScreenX(layerX(layer, index)), toScreenY(layerY(layer, index))];
    },
    toData: function (px, py) { return [fromScreenX(px), fromScreenY(py)]; },
    ellipse: groupEllipse
  };
})();
