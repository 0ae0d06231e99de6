// The page: the canvas and its keys, pointer and touch, the statement field,
// the scene picker and the download; the engine runs in worker.js. One frame
// is asked for at a time, so the keys and pointer moves sent before a request
// reach the engine before that frame is drawn.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('canvas');
const context = canvas.getContext('2d');
const worker = new Worker('worker.js');

const page = {
  ready: false,
  helpLines: '',
  framesShown: 0,         // frames drawn on the canvas so far
  frameTimes: [],         // page times of the last second's frames
  fps: 0,
  waiting: false,         // a frame request is out
  buttons: 0,
  touches: new Map(),
  threadNotice: '',
};

// The PC key codes (engine/key_codes.h) of the keys a browser names.
const keyCodes = {
  ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, PageUp: 73, PageDown: 81,
  Home: 71, End: 79, Insert: 82, Delete: 83,
  F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68, F11: 133, F12: 134,
};

function send(message) { worker.postMessage(message); }
function now() { return performance.now() / 1000; }

function showNotice(text) {
  $('notice').textContent = text;
  $('notice').hidden = !text;
}

function showRun(result) {
  $('errors').textContent = result.errors;
  if (result.output) {
    const out = $('output');
    out.textContent = (out.textContent + result.output).slice(-20000);
    out.scrollTop = out.scrollHeight;
  }
  if (result.status > 0) showNotice('The run stopped with status ' + result.status + '; the page goes on.');
}

function requestFrame() {
  if (!page.ready || page.waiting) return;
  page.waiting = true;
  send({ type: 'frame', now: now(), fps: page.fps });
}

function countFrame() {
  const t = performance.now();
  page.frameTimes.push(t);
  while (page.frameTimes.length && page.frameTimes[0] < t - 1000) page.frameTimes.shift();
  page.fps = page.frameTimes.length;
}

function drawFrame(m) {
  if (m.width > 0) {
    if (canvas.width !== m.width || canvas.height !== m.height) {
      canvas.width = m.width;
      canvas.height = m.height;
    }
    context.putImageData(new ImageData(m.pixels, m.width, m.height), 0, 0);
    // What this frame was drawn from, with the picture: read together, they never disagree.
    canvas.dataset.reproducer = m.reproducer;
    canvas.dataset.frame = String(++page.framesShown);
    canvas.dataset.ms = m.ms.toFixed(2);
    $('download').disabled = false;
    countFrame();
  }
  $('status').textContent = m.status + (m.width > 0 ? '  frame ' + m.ms.toFixed(1) + ' ms' : '  (no picture: RENDERPORT w, h;)');
}

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
  case 'ready':
    page.ready = true;
    page.helpLines = m.help.split('\n')
      .filter((line) => !/^\s*Enter console/.test(line))
      .concat(['Page', '  Enter: the statement field, Esc: back to the view',
               '  touch: one finger flies and turns, two slide and climb'])
      .join('\n');
    $('help').textContent = page.helpLines;
    $('threads').textContent = m.threaded ? m.threads + ' threads'
      : '1 thread';
    if (!m.threaded) {
      page.threadNotice = m.note || ('One thread: this page is not cross-origin isolated (the server sends no ' +
        'Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy headers), so the thread pool is off.');
    }
    document.body.dataset.threads = String(m.threads);
    document.body.dataset.ready = '1';
    loadScene($('scene').value);
    break;
  case 'failed':
    $('status').textContent = 'The engine did not start: ' + m.reason;
    break;
  case 'ran':
    showRun(m);
    if (m.what === 'scene') document.body.dataset.scene = m.path || '';
    if (m.what === 'drop' && m.output) showNotice(m.output.trim());
    document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    break;
  case 'frame':
    page.waiting = false;
    drawFrame(m);
    requestAnimationFrame(requestFrame);
    break;
  default:
    break;
  }
};

function loadScene(path) {
  showNotice(page.threadNotice);
  $('errors').textContent = '';
  $('status').textContent = 'running ' + path + ' (its pictures and the landscape take a moment)...';
  send({ type: 'scene', path });
  requestFrame();
}

// Keys on the canvas: characters as they are, the cursor block and function
// keys as PC key codes; F1 the help, Enter the statement field.
canvas.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (e.key === 'F1') {
    $('help').hidden = !$('help').hidden;
  } else if (e.key === 'Enter') {
    $('statement').focus();
  } else if (e.key === 'Escape') {
    $('help').hidden = true;
  } else if (keyCodes[e.key] !== undefined) {
    send({ type: 'key', character: 0, code: keyCodes[e.key] });
  } else if (e.key.length === 1 && e.key.charCodeAt(0) < 128) {
    send({ type: 'key', character: e.key.charCodeAt(0), code: 0 });
  } else {
    return;
  }
  e.preventDefault();
});

$('statement').addEventListener('keydown', (e) => {
  if (e.key === 'Escape') canvas.focus();
});

$('statementForm').addEventListener('submit', (e) => {
  e.preventDefault();
  const text = $('statement').value;
  if (!text.trim()) return;
  $('errors').textContent = '';
  send({ type: 'run', text });
});

// Pointer steering: a held button (or finger) steers by its offset from the
// centre, as in the windowed viewer: left flies and turns, right or middle
// slides and climbs; two fingers act as the right button.
function pointerPlace(e) {
  const box = canvas.getBoundingClientRect();
  return { x: 2 * (e.clientX - box.left) / box.width - 1, y: 1 - 2 * (e.clientY - box.top) / box.height };
}

function sendPointer(e, buttons) {
  const p = pointerPlace(e);
  page.buttons = buttons;
  send({ type: 'pointer', x: p.x, y: p.y, buttons, now: now() });
}

function touchButtons() { return page.touches.size === 0 ? 0 : page.touches.size === 1 ? 1 : 2; }

canvas.addEventListener('pointerdown', (e) => {
  canvas.focus();
  canvas.setPointerCapture(e.pointerId);
  if (e.pointerType === 'touch') {
    page.touches.set(e.pointerId, e);
    sendPointer(e, touchButtons());
  } else {
    sendPointer(e, e.buttons & 7);
  }
  e.preventDefault();
});

canvas.addEventListener('pointermove', (e) => {
  if (e.pointerType === 'touch') {
    if (!page.touches.has(e.pointerId)) return;
    page.touches.set(e.pointerId, e);
    sendPointer(e, touchButtons());
  } else if (page.buttons !== 0 || (e.buttons & 7) !== 0) {
    sendPointer(e, e.buttons & 7);
  }
});

function pointerEnd(e) {
  if (e.pointerType === 'touch') {
    page.touches.delete(e.pointerId);
    sendPointer(e, touchButtons());
  } else {
    sendPointer(e, e.buttons & 7);
  }
}
canvas.addEventListener('pointerup', pointerEnd);
canvas.addEventListener('pointercancel', pointerEnd);
canvas.addEventListener('contextmenu', (e) => e.preventDefault());
canvas.addEventListener('wheel', (e) => {
  if (e.deltaY !== 0) send({ type: 'wheel', direction: e.deltaY < 0 ? 1 : -1 });
  e.preventDefault();
}, { passive: false });

$('scene').addEventListener('change', () => loadScene($('scene').value));

$('port').addEventListener('click', () => {
  const width = Number($('width').value), height = Number($('height').value);
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
    $('errors').textContent = 'The picture size needs two whole numbers of 1 or more.';
    return;
  }
  $('errors').textContent = '';
  send({ type: 'port', width, height });
});

// The frame as it is on the canvas, through the browser's own PNG encoder.
$('download').addEventListener('click', () => {
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'quarlen-frame-' + (canvas.dataset.frame || '0') + '.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
});

// Files dropped on the page: scenes (.qns) run; colour maps (.ppm) and raw
// heightfields (.raw) go where the scenes read maps, under maps/; height maps
// and colour pictures (PNG, JPEG, P5, .r16) become the world's heights or the
// ground's colours at once. Any other kind is named and refused, and the page
// goes on.
const droppable = /\.(qns|ppm|raw|png|jpe?g|pgm|pnm|r16)$/i;
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  for (const file of e.dataTransfer.files) {
    if (!droppable.test(file.name)) {
      $('errors').textContent = file.name + ': not dropped: the page takes scenes (.qns), colour maps (.ppm), ' +
        'raw heightfields (.raw), and height maps or colour pictures (.png, .jpg, .pgm, .r16).';
      continue;
    }
    file.arrayBuffer().then((bytes) => {
      worker.postMessage({ type: 'drop', name: file.name.replace(/[^\w.-]/g, '_'), bytes }, [bytes]);
      requestFrame();
    });
  }
});

send({ type: 'init', threaded: self.crossOriginIsolated === true });
canvas.focus();
