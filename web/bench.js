// The benchmark page: the same worker as the page, asked for timed runs.
// Results land in the table and in document.body.dataset.results (JSON), for
// scripts that read them.
'use strict';

const $ = (id) => document.getElementById(id);
let worker = null;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = values.reduce((a, b) => a + b, 0) / Math.max(values.length, 1);
  return { runs: values.length, median: sorted[Math.floor(sorted.length / 2)], best: sorted[0], mean };
}

function addRow(what, s) {
  const row = $('results').insertRow();
  [what, s.runs, s.median.toFixed(2), s.best.toFixed(2), s.mean.toFixed(2)].forEach((v) => {
    row.insertCell().textContent = v;
  });
}

function start(threaded) {
  if (worker) worker.terminate();
  worker = new Worker('worker.js');
  return new Promise((resolve) => {
    worker.onmessage = (event) => {
      if (event.data.type === 'ready') resolve(event.data);
      if (event.data.type === 'failed') $('state').textContent = 'The engine did not start: ' + event.data.reason;
    };
    worker.postMessage({ type: 'init', threaded });
  });
}

async function run() {
  $('go').disabled = true;
  const threaded = !$('oneThread').checked && self.crossOriginIsolated === true;
  const ready = await start(threaded);
  $('state').textContent = 'running on ' + ready.threads + ' thread(s)...';
  const request = {
    type: 'bench', path: $('scene').value, width: Number($('width').value), height: Number($('height').value),
    synthesisRuns: Number($('synthesisRuns').value), frameRuns: Number($('frameRuns').value),
  };
  const result = await new Promise((resolve) => {
    worker.onmessage = (event) => { if (event.data.type === 'bench') resolve(event.data); };
    worker.postMessage(request);
  });
  $('go').disabled = false;
  if (result.status !== 0 || !result.frames) {
    $('state').textContent = 'The scene stopped (status ' + result.status + '): ' + result.errors;
    return;
  }
  const synthesis = stats(result.synthesis), frames = stats(result.frames);
  const label = request.path + ', ' + request.width + 'x' + request.height + ', ' + result.threads + ' thread(s)';
  $('results').hidden = false;
  addRow('synthesis, ' + label, synthesis);
  addRow('frame, ' + label, frames);
  $('state').textContent = 'done';
  document.body.dataset.results = JSON.stringify({ threads: result.threads, synthesis, frames });
}

$('go').addEventListener('click', run);
$('state').textContent = self.crossOriginIsolated ? 'ready (cross-origin isolated: threads available)'
  : 'ready (not cross-origin isolated: one thread only)';
if (new URLSearchParams(location.search).has('run')) {
  const q = new URLSearchParams(location.search);
  for (const id of ['width', 'height', 'synthesisRuns', 'frameRuns']) if (q.has(id)) $(id).value = q.get(id);
  if (q.has('threads')) $('oneThread').checked = false;
  run();
}
