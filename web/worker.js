// The engine's worker: loads the WebAssembly module (the thread-pool form when
// the page is cross-origin isolated, else the one-thread form) and answers the
// page's messages in order, so that a key sent before a frame request moves
// the camera of that frame. Every reply carries the call's standard error,
// where located script errors go.
'use strict';

let M = null;          // the module
let api = null;        // its calls

function reply(message, transfer) { postMessage(message, transfer || []); }

function text(pointer) { return M.UTF8ToString(pointer); }

// The thread-pool form when asked for and present, else the one-thread form
// (with a note saying why).
function load(threaded) {
  let name = threaded ? 'quarlen-mt' : 'quarlen';
  let note = '';
  try {
    importScripts(name + '.js');
  } catch (e) {
    if (!threaded) throw e;
    threaded = false;
    name = 'quarlen';
    note = 'One thread: this page was built without its thread-pool form (quarlen-mt.js).';
    importScripts(name + '.js');
  }
  const options = {
    print: () => {},            // standard output comes back through qn_output
    printErr: () => {},
    locateFile: (file) => file,
  };
  if (threaded) options.mainScriptUrlOrBlob = name + '.js';   // for the pool's own workers
  return Quarlen(options).then((module) => {
    M = module;
    M.threaded = threaded;
    M.note = note;
    api = {
      start: M.cwrap('qn_start', 'number', ['number']),
      run: M.cwrap('qn_run', 'number', ['string', 'string']),
      reset: M.cwrap('qn_reset', 'number', []),
      port: M.cwrap('qn_port', 'number', ['number', 'number']),
      frame: M.cwrap('qn_frame', 'number', ['number']),
      pixels: M.cwrap('qn_pixels', 'number', []),
      width: M.cwrap('qn_width', 'number', []),
      height: M.cwrap('qn_height', 'number', []),
      threads: M.cwrap('qn_threads', 'number', []),
      output: M.cwrap('qn_output', 'number', []),
      errors: M.cwrap('qn_errors', 'number', []),
      key: M.cwrap('qn_key', 'number', ['number', 'number']),
      pointer: M.cwrap('qn_pointer', null, ['number', 'number', 'number', 'number']),
      wheel: M.cwrap('qn_wheel', null, ['number']),
      status: M.cwrap('qn_status', 'number', ['number']),
      help: M.cwrap('qn_help', 'number', []),
      reproducer: M.cwrap('qn_reproducer', 'number', []),
      inFileName: M.cwrap('qn_in_file_name', 'number', ['string']),
      timeSynthesis: M.cwrap('qn_time_synthesis', 'number', []),
      timeFrame: M.cwrap('qn_time_frame', 'number', []),
    };
  });
}

// The result of a call that runs statements: its status and what it wrote.
function outcome(status) {
  return { status, output: text(api.output()), errors: text(api.errors()) };
}

function readScene(path) {
  try {
    return M.FS.readFile(path, { encoding: 'utf8' });
  } catch (e) {
    return null;
  }
}

const handlers = {
  init(m) {
    let loading;
    try {
      loading = load(m.threaded);
    } catch (error) {
      reply({ type: 'failed', reason: String(error && error.message || error) });
      return;
    }
    loading.then(() => {
      const threaded = M.threaded;
      const threads = threaded ? Math.min(navigator.hardwareConcurrency || 4, 16) : 1;
      const status = api.start(threads);
      reply({ type: 'ready', threads: api.threads(), threaded, note: M.note, help: text(api.help()), ...outcome(status) });
    }, (error) => {
      reply({ type: 'failed', reason: String(error && error.message || error) });
    });
  },

  scene(m) {
    api.reset();
    const source = readScene(m.path);
    if (source === null) {
      reply({ type: 'ran', what: 'scene', status: -1, output: '', errors: 'no scene ' + m.path + ' in the page\n' });
      return;
    }
    const started = performance.now();
    const status = api.run(source, m.path);
    reply({ type: 'ran', what: 'scene', path: m.path, ms: performance.now() - started, ...outcome(status) });
  },

  // A file dropped on the page. Scenes (.qns), colour maps (.ppm) and raw
  // heightfields (.raw) go into the page's maps/ folder, where the scenes'
  // IN AT 'maps/' finds them, and a scene runs. A height map or a colour
  // picture (PNG, JPEG, P5, .r16) is loaded at once as the world's heights or
  // the ground's colours, as LOADHEIGHTMAP and LOADGROUNDCOLORS load them.
  drop(m) {
    const refuse = (why) => reply({ type: 'ran', what: 'drop', status: -1, output: '', errors: m.name + ': ' + why + '\n' });
    const keep = (path, bytes) => {
      try {
        M.FS.writeFile(path, bytes);
        return true;
      } catch (e) {
        refuse('cannot keep it in the page');
        return false;
      }
    };
    if (/\.(qns|ppm|raw)$/i.test(m.name)) {
      const path = '/maps/' + m.name;
      if (!keep(path, new Uint8Array(m.bytes))) return;
      if (/\.qns$/i.test(m.name)) {
        handlers.scene({ path });
        return;
      }
      reply({ type: 'ran', what: 'drop', status: 0, errors: '',
              output: 'dropped ' + m.name + ': now maps/' + m.name + ' in the page\n' });
      return;
    }
    // Decoding waits for the browser: later messages wait for it, so that a
    // frame asked for after the drop shows the new map.
    queue.hold(decodeDroppedMap(m.name, new Uint8Array(m.bytes)).then((map) => {
      // Kept where the scene's IN AT reads, under a name the statement gives as it is.
      const name = 'dropped-' + m.name.replace(/\.[^.]*$/, '') + map.ending;
      const where = '/' + text(api.inFileName(name)).replace(/^\/+/, '');
      try {
        M.FS.mkdirTree(where.replace(/\/[^/]*$/, '') || '/');
      } catch (e) { /* there already */ }
      if (!keep(where, map.file)) return;
      const statement = map.heights
        ? "LOADHEIGHTMAP '" + name + "'" + (map.stated ? ', ' + map.stated.scale + ', ' + map.stated.offset : '') + ';'
        : "LOADGROUNDCOLORS '" + name + "';";
      const status = api.run(statement, 'drop');
      reply({ type: 'ran', what: 'drop', name: m.name, statement, heights: map.heights, ...outcome(status),
              output: 'dropped ' + m.name + ' (' + map.kind + '): ' + statement + '\n' + text(api.output()) });
    }, (error) => refuse(String(error && error.message || error))));
  },

  run(m) {
    const status = api.run(m.text, 'statement');
    reply({ type: 'ran', what: 'statement', ...outcome(status) });
  },

  port(m) {
    const status = api.port(m.width, m.height);
    reply({ type: 'ran', what: 'port', ...outcome(status) });
  },

  key(m) {
    const status = api.key(m.character, m.code);
    if (status !== 0) reply({ type: 'ran', what: 'key', ...outcome(status) });
  },

  pointer(m) { api.pointer(m.x, m.y, m.buttons, m.now); },

  wheel(m) { api.wheel(m.direction); },

  // One frame, drawn at the page's time `now` (seconds), sent back with the
  // statements that draw it again and the status line for the page's rate.
  frame(m) {
    const started = performance.now();
    const status = api.frame(m.now);
    const ms = performance.now() - started;
    if (status === -1) {
      reply({ type: 'frame', width: 0, height: 0, ms, status: text(api.status(m.fps)) });
      return;
    }
    if (status !== 0) {
      reply({ type: 'ran', what: 'frame', ...outcome(status) });
      reply({ type: 'frame', width: 0, height: 0, ms, status: text(api.status(m.fps)) });
      return;
    }
    const width = api.width(), height = api.height();
    const pointer = api.pixels();
    const pixels = new Uint8ClampedArray(M.HEAPU8.buffer, pointer, width * height * 4).slice();
    reply({
      type: 'frame', width, height, ms, pixels, reproducer: text(api.reproducer()), status: text(api.status(m.fps)),
    }, [pixels.buffer]);
  },

  // The benchmark page: synthesis and frame times of a scene, at a port size.
  bench(m) {
    api.reset();
    const source = readScene(m.path);
    const status = api.run(source.replace(/^\s*RENDER\b[^;]*;/gim, ''), m.path);   // the setting alone
    if (status !== 0) {
      reply({ type: 'bench', ...outcome(status) });
      return;
    }
    api.port(m.width, m.height);
    const synthesis = [];
    for (let i = 0; i < m.synthesisRuns; ++i) synthesis.push(api.timeSynthesis());
    const frames = [];
    for (let i = 0; i < m.frameRuns; ++i) frames.push(api.timeFrame());
    reply({ type: 'bench', synthesis, frames, threads: api.threads(), ...outcome(0) });
  },
};

// Messages are handled in order; a drop's decoding holds the later ones until it ends.
const queue = {
  waiting: null,
  pending: [],
  hold(promise) {
    this.waiting = promise.finally(() => {
      this.waiting = null;
      while (this.pending.length && !this.waiting) handle(this.pending.shift());
    });
  },
};

function handle(m) {
  const handler = handlers[m.type];
  if (!handler) return;
  if (!M && m.type !== 'init') return;   // the page waits for 'ready' first
  handler(m);
}

importScripts('dropped_maps.js');

onmessage = (event) => {
  if (queue.waiting) queue.pending.push(event.data);
  else handle(event.data);
};
