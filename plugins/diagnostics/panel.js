// The diagnostics panel: asks the plugin for the records after the newest it shows while the
// session is connected, again at once while the plugin says more are waiting, else a second
// later. Everything shown goes through textContent: log text may come from the game.
(function () {
  'use strict';
  var keptRows = 500;
  var pause = 1000;
  // A request whose answer never came (the plugin was not running, say) is asked again.
  var answerBound = 5000;
  var levels = { TRACE: 1, DEBUG: 1, INFO: 1, WARN: 1, ERROR: 1 };

  var client = window.client;
  var rows = document.getElementById('rows');
  var status = document.getElementById('status');
  var newest = 0;
  var asked = null;
  var timer = null;

  function setTimer(fn, ms) {
    clearTimeout(timer);
    timer = setTimeout(fn, ms);
  }

  function ask() {
    timer = null;
    if (!client.connected) return;
    asked = newest;
    client.plugin.send({ after: newest });
    setTimer(ask, answerBound);
  }

  function cell(row, className, text) {
    var td = document.createElement('td');
    td.className = className;
    td.textContent = text;
    row.appendChild(td);
    return td;
  }

  function seconds(ms) {
    return typeof ms === 'number' ? (ms / 1000).toFixed(3) : '';
  }

  function show(record) {
    var row = document.createElement('tr');
    var level = String(record.level);
    if (levels[level]) row.className = 'level-' + level;
    row.dataset.seq = String(record.seq);
    cell(row, 'time', seconds(record.at));
    cell(row, 'level', level);
    cell(row, 'target', String(record.target));
    var text = cell(row, 'message', String(record.msg));
    if (typeof record.repeats === 'number' && record.repeats > 1) {
      text.appendChild(document.createTextNode(' ' + client.t('repeats', { n: record.repeats })));
    }
    var fields = record.fields && typeof record.fields === 'object' ? Object.keys(record.fields) : [];
    if (fields.length) {
      var extra = document.createElement('div');
      extra.className = 'fields';
      extra.textContent = fields.map(function (k) { return k + '=' + String(record.fields[k]); }).join(' ');
      text.appendChild(extra);
    }
    rows.appendChild(row);
  }

  function showStatus() {
    var text = !client.connected ? client.t('offline') : rows.children.length ? '' : client.t('empty');
    status.textContent = text;
    status.hidden = text === '';
  }

  client.plugin.onMessage(function (answer) {
    if (!answer || typeof answer !== 'object' || answer.after !== asked) return;
    asked = null;
    // An empty list crosses from Lua as an empty object.
    var records = Array.isArray(answer.records) ? answer.records : [];
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      if (!record || typeof record.seq !== 'number' || record.seq <= newest) continue;
      show(record);
      newest = record.seq;
    }
    while (rows.children.length > keptRows) rows.removeChild(rows.firstChild);
    showStatus();
    if (answer.more === true && records.length > 0) ask();
    else setTimer(ask, pause);
  });

  client.onConnection(function (connected) {
    showStatus();
    clearTimeout(timer);
    timer = null;
    asked = null;
    if (connected) ask();
  });

  client.text('head-time', client.t('time'));
  client.text('head-level', client.t('level'));
  client.text('head-target', client.t('target'));
  client.text('head-message', client.t('message'));
  showStatus();
})();
