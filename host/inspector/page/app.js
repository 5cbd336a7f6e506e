// The store inspector's page. Keys and values are untrusted text: they are
// only ever put into the page through textContent and form values.
'use strict';

// The token comes in the address's fragment, which no browser sends to a
// server. It moves into this tab's session storage (of this origin, port
// included) and out of the address bar, history and bookmarks.
function takeToken() {
  const given = /^#token=([0-9a-f]+)$/.exec(window.location.hash);
  if (given) {
    sessionStorage.setItem('inspector-token', given[1]);
    history.replaceState(null, '', window.location.pathname + window.location.search);
  }
  return sessionStorage.getItem('inspector-token') || '';
}

const token = takeToken();
const state = { keys: [], listText: '', selected: null, value: null, sort: 'key', descending: false };
const $ = (id) => document.getElementById(id);
// The device's conditions, which only a `strivora run --inspect` session has
// (available: null until asked).
const device = { available: null, locked: false, diskFull: false };

// Every API request carries the token in its header; the page sends no
// credentials.
async function request(method, path, body) {
  const init = { method, headers: { 'X-Inspector-Token': token }, credentials: 'omit' };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const response = await fetch(path, init);
  if (!response.ok) {
    const answer = await response.json().catch(() => ({}));
    throw new Error(answer.error || response.statusText);
  }
  return response;
}

async function api(method, path, body) {
  const response = await request(method, path, body);
  return response.json().catch(() => ({ error: 'unreadable answer' }));
}

// The whole store as a file, fetched with the token and saved from memory.
async function exportAll() {
  try {
    const blob = await (await request('GET', '/api/export')).blob();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'store.json';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  } catch (e) {
    status(e.message, true);
  }
}

function status(text, isError) {
  $('status').textContent = text;
  $('status').style.color = isError ? '#ffb4ab' : '';
}

function reportErrors(answer, done) {
  if (answer.errors && answer.errors.length) status(answer.errors.join('; '), true);
  else status(done);
}

// A JSON value pretty-printed; any other text as it is.
function shown(value) {
  try {
    return JSON.stringify(JSON.parse(value), null, 2);
  } catch (e) {
    return value;
  }
}

function visibleKeys() {
  const filter = $('filter').value.toLowerCase();
  const keys = state.keys.filter((k) => k.key.toLowerCase().includes(filter));
  const order = state.sort === 'size'
    ? (a, b) => a.size - b.size || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0)
    : (a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
  keys.sort(order);
  if (state.descending) keys.reverse();
  return keys;
}

function cell(text, className) {
  const td = document.createElement('td');
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function renderList() {
  const body = $('keys');
  const rows = visibleKeys().map((k) => {
    const tr = document.createElement('tr');
    tr.dataset.key = k.key;
    if (k.key === state.selected) tr.className = 'selected';
    tr.append(cell(k.key, 'key'), cell(String(k.size), 'size'),
      cell(k.inFile ? 'value file' : 'manifest', 'where'));
    tr.addEventListener('click', () => select(k.key));
    return tr;
  });
  body.replaceChildren(...rows);
  $('summary').textContent = rows.length + ' of ' + state.keys.length + ' keys';
  $('sort-key').textContent = 'Key' + (state.sort === 'key' ? (state.descending ? ' \u25bc' : ' \u25b2') : '');
  $('sort-size').textContent = 'Size' + (state.sort === 'size' ? (state.descending ? ' \u25bc' : ' \u25b2') : '');
}

function renderValue() {
  const view = $('view');
  if (state.selected === null) {
    view.textContent = 'Select a key.';
    view.className = 'empty';
  } else if (state.value === null) {
    view.textContent = 'Not stored.';
    view.className = 'empty';
  } else {
    view.textContent = shown(state.value);
    view.className = '';
  }
}

// Puts the selected key and its value into the editor, unless the user is
// changing them.
function fillEditor(force) {
  const editing = $('edit-value').dataset.dirty === 'true';
  if (editing && !force) return;
  $('edit-key').value = state.selected === null ? '' : state.selected;
  $('edit-value').value = state.value === null ? '' : state.value;
  $('edit-value').dataset.dirty = 'false';
}

async function loadValue() {
  if (state.selected === null) {
    state.value = null;
    return false;
  }
  const answer = await api('GET', '/api/value?key=' + encodeURIComponent(state.selected));
  const changed = answer.value !== state.value;
  state.value = answer.value;
  return changed;
}

async function select(key) {
  state.selected = key;
  renderList();
  try {
    await loadValue();
    renderValue();
    fillEditor(true);
  } catch (e) {
    status(e.message, true);
  }
}

function showDevice(answer) {
  device.available = answer.available === true;
  device.locked = answer.locked === true;
  device.diskFull = answer.diskFull === true;
  $('device').hidden = !device.available;
  $('device-state').textContent = 'Device: ' + (device.locked ? 'locked' : 'unlocked') + ', ' +
    (device.diskFull ? 'disk full' : 'disk has room');
  $('device-lock').textContent = device.locked ? 'Unlock' : 'Lock';
  $('device-disk').textContent = device.diskFull ? 'Free disk' : 'Fill disk';
}

// The bridge may change the conditions too, so they are polled with the list;
// a container no app is using never has a device.
async function loadDevice() {
  if (device.available === false) return;
  try {
    showDevice(await api('GET', '/api/device'));
  } catch (e) {
    status(e.message, true);
  }
}

// The same changes as the bridge's device requests, in order with them.
async function changeDevice(change, done) {
  try {
    showDevice(await api('POST', '/api/device', { change }));
    status(done);
  } catch (e) {
    status(e.message, true);
  }
  await refresh();
}

// Reloads the key list and the selected value; redraws only what changed, so
// the selection, the scroll position and an edit in progress stay.
async function refresh() {
  await loadDevice();
  try {
    const answer = await api('GET', '/api/keys');
    const text = JSON.stringify(answer.keys);
    if (text !== state.listText) {
      state.listText = text;
      state.keys = answer.keys;
      renderList();
    }
    if (await loadValue()) {
      renderValue();
      fillEditor(false);
    }
  } catch (e) {
    status(e.message, true);
  }
}

async function save() {
  const key = $('edit-key').value;
  try {
    const answer = await api('POST', '/api/write', { key, value: $('edit-value').value });
    $('edit-value').dataset.dirty = 'false';
    reportErrors(answer, 'Saved.');
    state.selected = key;
    state.value = undefined;
    await refresh();
  } catch (e) {
    status(e.message, true);
  }
}

async function remove() {
  if (state.selected === null) return;
  try {
    const answer = await api('POST', '/api/remove', { keys: [state.selected] });
    reportErrors(answer, 'Deleted.');
    state.selected = null;
    state.value = null;
    renderValue();
    fillEditor(true);
    await refresh();
  } catch (e) {
    status(e.message, true);
  }
}

async function clearAll() {
  if (!window.confirm('Remove every key of the store?')) return;
  try {
    reportErrors(await api('POST', '/api/clear', {}), 'Cleared.');
    state.selected = null;
    state.value = null;
    renderValue();
    fillEditor(true);
    await refresh();
  } catch (e) {
    status(e.message, true);
  }
}

async function importFile(event) {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  try {
    reportErrors(await api('POST', '/api/import', await file.text()), 'Imported.');
    await refresh();
  } catch (e) {
    status(e.message, true);
  }
}

async function check() {
  const report = $('report');
  try {
    const answer = await api('GET', '/api/check');
    const lines = [answer.clean ? 'The store is clean.' : answer.problems.length + ' problem(s):'];
    for (const p of answer.problems) {
      lines.push('- ' + p.kind + ': ' + p.path + (p.key ? ' (key ' + p.key + ')' : '') +
        ': ' + p.detail + (p.repairable ? ' [repairable]' : ''));
    }
    report.textContent = lines.join('\n');
    report.hidden = false;
  } catch (e) {
    status(e.message, true);
  }
}

function sortBy(column) {
  if (state.sort === column) state.descending = !state.descending;
  else {
    state.sort = column;
    state.descending = false;
  }
  renderList();
}

$('filter').addEventListener('input', renderList);
$('sort-key').addEventListener('click', () => sortBy('key'));
$('sort-size').addEventListener('click', () => sortBy('size'));
$('save').addEventListener('click', save);
$('delete').addEventListener('click', remove);
$('clear').addEventListener('click', clearAll);
$('check').addEventListener('click', check);
$('import').addEventListener('change', importFile);
$('export').addEventListener('click', exportAll);
$('device-lock').addEventListener('click', () => (device.locked
  ? changeDevice('unlock', 'Unlocked.') : changeDevice('lock', 'Locked.')));
$('device-disk').addEventListener('click', () => (device.diskFull
  ? changeDevice('freeDisk', 'Disk freed.') : changeDevice('fillDisk', 'Disk filled.')));
$('device-memory').addEventListener('click', () => changeDevice('memoryWarning', 'Memory warning posted.'));
$('edit-value').addEventListener('input', () => { $('edit-value').dataset.dirty = 'true'; });
$('edit-key').addEventListener('input', () => { $('edit-value').dataset.dirty = 'true'; });

refresh();
setInterval(refresh, 1000);
