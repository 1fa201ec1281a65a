'use strict';
// The show's page: loads the machine (quenmar.js and quenmar.wasm), starts it on a click
// (browsers start sound only after a gesture), plays its sound through Web Audio, shows its
// pictures in step with the sound and takes the keys.
//
// The machine runs in virtual time on this thread. Where the program waits, the host
// (web/host/page_host.h) asks whether the machine is more than LEAD seconds ahead of what is
// heard; if it is, the program's stack is unwound and the machine waits until the sound has
// caught up. The sound is the clock: the picture shown is the machine's snapshot of the moment
// being heard.
//
// Test hooks in the address: `unpaced` runs the machine as fast as it goes, unheard, letting the
// page breathe every YIELD_MS; `hold` holds it at each --capture-at picture until
// quenmarTest.go(). Every other parameter is an option of the desktop program: ?start=1:30 is
// --start=1:30, ?no-gus is --no-gus, ?key=40:esc is --key=40:esc.
(() => {
  const RATE = 44100;         // the machine's sound and the page's AudioContext
  const LEAD = 0.12;          // s of machine time the machine may run ahead of the ear
  const PRIME = 2048;         // frames queued before the sound starts (again): 46 ms
  const YIELD_MS = 30;        // unpaced or seeking: the longest the machine keeps the page
  const ESC_REPEAT_MS = 100;  // Esc counts once the show's keyboard hook is in: press it again
  const SEEK_STEP = 10;       // s, for the arrow keys
  const RUN_RESTART = 2;      // s into a run after which PgUp goes to the run's own start
  const SCAN_ESC = 0x01, SCAN_RELEASE = 0x80;
  const FRAME_BYTES = 320 * 200 * 4;
  const SLOTS = 16;           // the host's ring of pictures (PageHost::kSlots)

  const params = new URLSearchParams(location.search);
  const unpaced = params.has('unpaced');
  const hold = params.has('hold');
  const integerScaling = params.has('integer-scale');
  const args = [];
  for (const [name, value] of params) {
    if (name !== 'unpaced' && name !== 'hold') {
      args.push(value === '' ? `--${name}` : `--${name}=${value}`);
    }
  }

  const $ = (id) => document.getElementById(id);
  const view = $('view'), screen = $('screen'), frameCanvas = $('frame');
  const consoleText = $('console'), cover = $('cover'), startButton = $('start');
  const message = $('message'), clock = $('clock'), partText = $('part');
  const screenContext = screen.getContext('2d');
  const frameContext = frameCanvas.getContext('2d');
  const image = frameContext.createImageData(320, 200);
  const stage = document.createElement('canvas');
  const stageContext = stage.getContext('2d');

  // What the tests and the figures read.
  const stats = window.quenmarStats = {
    readyMs: -1, clickAt: -1, firstFrameMs: -1, firstFrameSeconds: -1, presented: 0,
    shownRetrace: -1, lastRetrace: -1, machineSeconds: 0, heard: 0, waits: 0, yields: 0,
    longestRunMs: 0,
    audio: 'none', clock: 'none', consumed: 0, underruns: 0, soundFirst: -1, soundSamples: 0,
    soundDigest: 0x811c9dc5, captures: [], held: false, seeks: 0, live: -1, paused: false,
    ended: false, over: false, exitCode: -1, report: '', failed: '',
  };

  // --- the sound ------------------------------------------------------------------------------

  // The queue between the machine and the speaker, the same in the AudioWorklet and in the
  // ScriptProcessor fallback. It plays once `prime` frames are queued (again after running
  // dry) and says which machine sample the first frame of each block it fills is (-1: silence).
  function soundQueue(prime) {
    return class SoundQueue {
      constructor() {
        this.flush();
        this.consumed = 0;
        this.underruns = 0;
      }
      flush() {
        this.chunks = [];
        this.offset = 0;
        this.queued = 0;
        this.playing = false;
        this.draining = false;
      }
      // The machine has ended: what is queued plays, however little.
      drain() {
        this.draining = true;
      }
      push(first, left, right) {
        this.chunks.push({ first, left, right });
        this.queued += left.length;
      }
      fill(outLeft, outRight) {
        const n = outLeft.length;
        if (!this.playing && (this.queued >= prime || (this.draining && this.queued > 0))) {
          this.playing = true;
        }
        let i = 0, first = -1;
        while (this.playing && i < n && this.chunks.length) {
          const c = this.chunks[0];
          if (i === 0) first = c.first + this.offset;
          const take = Math.min(n - i, c.left.length - this.offset);
          outLeft.set(c.left.subarray(this.offset, this.offset + take), i);
          outRight.set(c.right.subarray(this.offset, this.offset + take), i);
          i += take;
          this.offset += take;
          if (this.offset === c.left.length) {
            this.chunks.shift();
            this.offset = 0;
          }
        }
        this.queued -= i;
        this.consumed += i;
        if (this.playing && i < n) {
          this.playing = false;
          if (!this.draining) ++this.underruns;
        }
        outLeft.fill(0, i);
        outRight.fill(0, i);
        return first;
      }
    };
  }

  // The AudioWorklet's processor, run there from its source text. Every fourth block (11.6 ms)
  // it tells the page which machine sample went out at which frame of the context's clock.
  function soundWorklet(SoundQueue) {
    registerProcessor('quenmar-sound', class extends AudioWorkletProcessor {
      constructor() {
        super();
        this.queue = new SoundQueue();
        this.generation = 0;
        this.blocks = 0;
        this.port.onmessage = ({ data }) => {
          if (data.flush !== undefined) {
            this.queue.flush();
            this.generation = data.flush;
          } else if (data.drain) {
            this.queue.drain();
          } else {
            this.queue.push(data.first, data.left, data.right);
          }
        };
      }
      process(inputs, outputs) {
        const first = this.queue.fill(outputs[0][0], outputs[0][1]);
        if (++this.blocks % 4 === 0) {
          this.port.postMessage({ frame: currentFrame, sample: first, generation: this.generation,
                                  consumed: this.queue.consumed, underruns: this.queue.underruns });
        }
        return true;
      }
    });
  }

  const sound = {
    context: null,
    send: null,        // hands a message to the queue: samples, or a flush
    generation: 0,     // counts flushes: a report of an older generation speaks of old sound
    report: null,      // the latest {frame, sample} of sound that played
    produced: 0,       // machine sample after the last one handed over
    floor: 0,          // the heard time never goes back (but a seek sets it)
    wallOrigin: null,  // without sound: the page's clock stands in
    paused: false,

    async start() {
      const context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
      this.context = context;
      try {
        if (!context.audioWorklet) throw new Error('no AudioWorklet (a page not served securely)');
        // From a file:// page Chromium refuses worklet modules by file and by blob address,
        // and takes them as data: addresses.
        const source = `(${soundWorklet})((${soundQueue})(${PRIME}));`;
        await context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source));
        const node = new AudioWorkletNode(context, 'quenmar-sound',
                                          { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = ({ data }) => this.heardReport(data);
        node.connect(context.destination);
        this.send = (m, transfer) => node.port.postMessage(m, transfer);
        stats.audio = 'worklet';
      } catch (e) {
        // The ScriptProcessor is deprecated, but it is there where AudioWorklet is not.
        console.warn(`Sound through a ScriptProcessor: ${e}`);
        const queue = new (soundQueue(PRIME))();
        const node = context.createScriptProcessor(1024, 0, 2);
        node.onaudioprocess = (event) => {
          const out = event.outputBuffer;
          const first = queue.fill(out.getChannelData(0), out.getChannelData(1));
          this.heardReport({ frame: Math.round(event.playbackTime * RATE), sample: first,
                             generation: this.generation, consumed: queue.consumed,
                             underruns: queue.underruns });
        };
        node.connect(context.destination);
        this.send = (m) => {
          if (m.flush !== undefined) queue.flush();
          else if (m.drain) queue.drain();
          else queue.push(m.first, m.left, m.right);
        };
        stats.audio = 'script-processor';
      }
      await context.resume();
      stats.audio += ' ' + context.state;
    },

    heardReport(data) {
      if (data.generation !== this.generation) return;
      stats.consumed = data.consumed;
      stats.underruns = data.underruns;
      if (data.sample >= 0) this.report = data;
      machine.check();
    },

    // Interleaved 16-bit stereo from the wasm memory, copied out as two channels.
    push(first, pcm) {
      const n = pcm.length >> 1;
      const left = new Float32Array(n), right = new Float32Array(n);
      for (let i = 0; i < n; ++i) {
        left[i] = pcm[2 * i] / 32768;
        right[i] = pcm[2 * i + 1] / 32768;
      }
      this.produced = first + n;
      if (this.send) this.send({ first, left, right }, [left.buffer, right.buffer]);
    },

    // The sound from here on begins at machine time `seconds` (a start or a seek).
    restart(seconds) {
      this.send?.({ flush: ++this.generation });
      this.report = null;
      this.floor = seconds;
      this.produced = Math.ceil(seconds * RATE);
      if (this.wallOrigin !== null) this.wallOrigin = performance.now() - seconds * 1000;
    },

    // The machine time being heard, in seconds: from the sound's own clock while it plays. It
    // stands while the sound is paused or not yet playing. Without sound the page's clock runs.
    heard() {
      let t = this.floor;
      if (this.context && this.report && this.context.state === 'running') {
        // contextTime is what the speaker plays now; it moves in steps, so extrapolate.
        const ts = this.context.getOutputTimestamp();
        const now = ts.contextTime + Math.max(0, performance.now() - ts.performanceTime) / 1000;
        t = Math.min(this.report.sample + now * RATE - this.report.frame, this.produced) / RATE;
        stats.clock = 'audio';
      } else if (!this.context && this.wallOrigin !== null && !this.paused) {
        t = (performance.now() - this.wallOrigin) / 1000;
        stats.clock = 'wall';
      }
      this.floor = Math.max(this.floor, t);
      return this.floor;
    },

    setPaused(paused) {
      this.paused = stats.paused = paused;
      if (this.context) {
        paused ? this.context.suspend() : this.context.resume();
      } else if (this.wallOrigin !== null && !paused) {
        this.wallOrigin = performance.now() - this.floor * 1000;
      }
    },
  };

  // --- the machine's side: pacing, keys, seeks ------------------------------------------------

  const channel = new MessageChannel();  // a yield to the browser without setTimeout's clamp
  const machine = {
    keys: [],
    seek: null,
    waiter: null,
    wentOn: -1,      // when the machine last went on after a wait
    lastYield: 0,
    held: false,
    started: false,
    ending: false,
    runs: [],        // the show's runs of parts seen: {name, variant, start}
    runsSeen: 0,     // of the machine now running
    modes: [{ mode: 3, seconds: 0 }],
    texts: [],
    frames: [],      // {slot, retrace, seconds, item}, oldest first
    items: 0,        // pictures handed over, each in the next slot of the ring

    mustWait(seconds, live) {
      stats.machineSeconds = seconds;
      if (this.held) return true;
      if (!live || unpaced) return performance.now() - this.lastYield > YIELD_MS;
      return seconds > sound.heard() + LEAD;
    },
    wait(seconds, live) {
      ++stats.waits;
      // How long the machine kept the browser since it last went on.
      if (this.wentOn >= 0) {
        stats.longestRunMs = Math.max(stats.longestRunMs, performance.now() - this.wentOn);
      }
      return new Promise((resolve) => {
        this.waiter = {
          seconds, live,
          resolve: () => {
            this.wentOn = performance.now();
            resolve();
          },
        };
        this.check();
      });
    },
    // Lets the waiting machine go on when it may: keys or a seek to take, a yield done, the
    // sound caught up.
    check() {
      const w = this.waiter;
      if (!w) return;
      // Once only: a yield's message may still come after keys let the machine go on.
      const go = (how) => {
        if (this.waiter !== w) return;
        this.waiter = null;
        clearTimeout(w.timer);
        how();
      };
      if (this.keys.length || this.seek) {
        go(w.resolve);
      } else if (this.held) {
        // quenmarTest.go() checks again.
      } else if (!w.live || unpaced) {
        if (!w.yielding) {
          w.yielding = true;
          channel.port1.onmessage = () => go(() => {
            ++stats.yields;
            this.lastYield = performance.now();
            w.resolve();
          });
          channel.port2.postMessage(0);
        }
      } else {
        const ahead = w.seconds - sound.heard() - LEAD;
        if (ahead <= 0) {
          go(w.resolve);
        } else {
          // The sound's reports check again, and this timer where there are none.
          clearTimeout(w.timer);
          w.timer = setTimeout(() => this.check(), Math.min(20, Math.max(1, ahead * 1000)));
        }
      }
    },

    pressEsc() {
      this.keys.push(SCAN_ESC, SCAN_ESC | SCAN_RELEASE);
      this.check();
    },
    requestSeek(seconds, run = -1) {
      if (stats.ended || !this.started) return;
      this.seek = { seconds: Math.max(0, seconds), run };
      ++stats.seeks;
      stats.live = -1;
      // The fresh machine tells everything again from its start.
      this.runsSeen = 0;
      this.frames = [];
      this.modes = [{ mode: 3, seconds: 0 }];
      this.texts = [];
      sound.restart(run >= 0 ? sound.heard() : this.seek.seconds);
      if (sound.paused) sound.setPaused(false);
      this.check();
    },
    runAt(seconds) {
      let r = -1;
      this.runs.forEach((run, i) => { if (run.start <= seconds) r = i; });
      return r;
    },
  };

  // The calls of the host (web/host/page_link.h).
  const pageCalls = {
    frame(slot, retrace, seconds) {
      const item = ++machine.items;
      if (retrace < 0) {
        // A capture at a chosen time (a test hook): shown at once.
        draw(slot);
        stats.captures.push(seconds);
        if (hold) machine.held = stats.held = true;
        return;
      }
      stats.lastRetrace = retrace;
      machine.frames.push({ slot, retrace, seconds, item });
      while (item - machine.frames[0].item >= SLOTS - 1) machine.frames.shift();
    },
    samples(first, ptr, frames) {
      const pcm = Module.HEAP16.subarray(ptr >> 1, (ptr >> 1) + 2 * frames);
      // FNV-1a of the samples' bytes (16-bit little-endian), for the tests to compare with the
      // desktop's WAV file.
      let h = stats.soundDigest;
      for (let i = 0; i < pcm.length; ++i) {
        h = Math.imul(h ^ (pcm[i] & 0xff), 16777619);
        h = Math.imul(h ^ ((pcm[i] >> 8) & 0xff), 16777619);
      }
      stats.soundDigest = h >>> 0;
      if (stats.soundFirst < 0) stats.soundFirst = first;
      stats.soundSamples += frames;
      if (!unpaced) sound.push(first, pcm);
    },
    videoMode(mode, seconds) { machine.modes.push({ mode, seconds }); },
    console(text, seconds) { machine.texts.push({ text, seconds }); },
    log(text, seconds) {
      const [word, name, variant] = text.split(' ');
      if (word === 'start') machine.runs[machine.runsSeen++] = { name, variant, start: seconds };
    },
    liveFrom(seconds) {
      stats.live = seconds;
      machine.frames = [];
      sound.restart(seconds);
    },
    takeKey() { return machine.keys.length ? machine.keys.shift() : -1; },
    takeSeek() {
      const seek = machine.seek;
      machine.seek = null;
      return seek;
    },
    mustWait(seconds, live) { return machine.mustWait(seconds, live); },
    wait(seconds, live) { return machine.wait(seconds, live); },
    ended(exitCode, report) {
      Object.assign(stats, { ended: true, exitCode, report });
      clearInterval(machine.ending);
      $('report').textContent = report;
      // The sound handed over plays out; then the page shows how the machine was left.
      sound.send?.({ drain: true });
      const left = Math.max(0, sound.produced / RATE - sound.heard());
      setTimeout(() => {
        sound.context?.close();
        stats.over = true;
      }, (left + 0.3) * 1000);
    },
    failed(text) {
      stats.failed = text;
      cover.hidden = false;
      startButton.hidden = true;
      message.textContent = `The show cannot start: ${text}.`;
    },
  };
  window.quenmarTest = {
    go() {
      machine.held = stats.held = false;
      machine.check();
    },
  };

  // --- the picture ----------------------------------------------------------------------------

  function draw(slot) {
    const ptr = Module._quenmar_frame_rgba(slot);
    image.data.set(Module.HEAPU8.subarray(ptr, ptr + FRAME_BYTES));
    frameContext.putImageData(image, 0, 0);
    scale();
  }

  // As the desktop's window scales: nearest-neighbour up to whole multiples of 320 x 200 that
  // cover the target, then linear down to it, so the picture is sharp and its rows even.
  function scale() {
    const w = screen.width, h = screen.height;
    const at = Module._quenmar_layout(w, h, integerScaling ? 1 : 0) >> 2;
    const [x, y, targetWidth, targetHeight, stageWidth, stageHeight] =
      Module.HEAP32.subarray(at, at + 6);
    if (stage.width !== stageWidth || stage.height !== stageHeight) {
      stage.width = stageWidth;
      stage.height = stageHeight;
    }
    stageContext.imageSmoothingEnabled = false;
    stageContext.drawImage(frameCanvas, 0, 0, stageWidth, stageHeight);
    screenContext.fillStyle = '#000';
    screenContext.fillRect(0, 0, w, h);
    screenContext.imageSmoothingEnabled = true;
    screenContext.imageSmoothingQuality = 'low';
    screenContext.drawImage(stage, x, y, targetWidth, targetHeight);
  }

  function fitScreen() {
    const w = Math.max(1, Math.round(view.clientWidth * devicePixelRatio));
    const h = Math.max(1, Math.round(view.clientHeight * devicePixelRatio));
    if (screen.width === w && screen.height === h) return;
    screen.width = w;
    screen.height = h;
    if (stats.presented > 0 || stats.captures.length) scale();
  }
  // The view changes size with the window, in and out of fullscreen.
  new ResizeObserver(fitScreen).observe(view);

  // The latest entry of a list sorted by time whose time has come; older ones are dropped.
  function latest(list, seconds) {
    while (list.length > 1 && list[1].seconds <= seconds) list.shift();
    return list.length && list[0].seconds <= seconds ? list[0] : null;
  }

  function clockText(seconds) {
    const m = Math.floor(seconds / 60);
    return `${m}:${(seconds - 60 * m).toFixed(1).padStart(4, '0')}`;
  }

  // Each refresh of the display shows the snapshot of the moment being heard.
  function present() {
    requestAnimationFrame(present);
    if (!machine.started) return;
    const t = unpaced || stats.over ? Infinity : sound.heard();
    stats.heard = t;
    machine.check();
    const seeking = machine.seek !== null || stats.live < 0;
    const mode = latest(machine.modes, t);
    const graphics = mode && mode.mode === 0x13;
    consoleText.hidden = graphics;
    if (!graphics) {
      const text = latest(machine.texts, t);
      consoleText.textContent = text ? text.text : '';
    }
    if (graphics && !machine.held && !seeking) {
      let pick = null;
      for (const f of machine.frames) if (f.seconds <= t) pick = f;
      if (pick && pick.retrace !== stats.shownRetrace) {
        draw(pick.slot);
        stats.shownRetrace = pick.retrace;
        ++stats.presented;
        if (stats.firstFrameMs < 0) {
          stats.firstFrameMs = performance.now() - stats.clickAt;
          stats.firstFrameSeconds = pick.seconds;
        }
      }
    } else if (!graphics) {
      screenContext.fillStyle = '#000';
      screenContext.fillRect(0, 0, screen.width, screen.height);
    }
    const shown = unpaced || stats.over ? stats.machineSeconds : t;
    const run = machine.runAt(shown);
    clock.textContent = clockText(shown);
    partText.textContent = stats.ended ? `ended (exit code ${stats.exitCode})`
      : seeking ? 'seeking…'
      : sound.paused ? 'paused: Space goes on'
      : run >= 0 ? `${machine.runs[run].name} ${machine.runs[run].variant} (run ${run + 1})` : '';
  }

  // --- keys -----------------------------------------------------------------------------------

  function endShow() {
    if (machine.ending || stats.ended) return;
    if (sound.paused) sound.setPaused(false);
    machine.pressEsc();
    machine.ending = setInterval(() => machine.pressEsc(), ESC_REPEAT_MS);
  }

  function seekRun(step) {
    const t = sound.heard();
    const r = machine.runAt(t);
    if (step > 0) {
      const next = machine.runs[r + 1];
      next ? machine.requestSeek(next.start) : machine.requestSeek(0, r + 1);
    } else if (r >= 0 && t - machine.runs[r].start > RUN_RESTART) {
      machine.requestSeek(machine.runs[r].start);
    } else {
      machine.requestSeek(r > 0 ? machine.runs[r - 1].start : 0);
    }
  }

  addEventListener('keydown', (e) => {
    if (!machine.started || e.ctrlKey || e.altKey || e.metaKey) return;
    switch (e.key) {
      case 'Escape': endShow(); break;
      case ' ': if (!e.repeat && !stats.ended) sound.setPaused(!sound.paused); break;
      case 'f': case 'F':
        document.fullscreenElement ? document.exitFullscreen() : view.requestFullscreen();
        break;
      case 'ArrowLeft': machine.requestSeek(sound.heard() - SEEK_STEP); break;
      case 'ArrowRight': machine.requestSeek(sound.heard() + SEEK_STEP); break;
      case 'PageUp': seekRun(-1); break;
      case 'PageDown': seekRun(1); break;
      case 'Home': machine.requestSeek(0); break;
      default: return;
    }
    e.preventDefault();
  });

  // --- start ----------------------------------------------------------------------------------

  // The time of day the machine starts at, as the desktop's window takes it from the host; each
  // seek's fresh machine starts at the same, so the show (which seeds its random numbers from
  // it) stays the same show.
  function clockOption() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `--clock=${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}` +
           `.${two(Math.floor(d.getMilliseconds() / 10))}`;
  }

  async function start() {
    startButton.disabled = true;
    stats.clickAt = performance.now();
    if (!params.has('clock')) args.push(clockOption());
    try {
      await sound.start();  // in the click's handler: the gesture lets the sound start
    } catch (e) {
      console.warn(`No sound: ${e}`);
      stats.audio = `failed: ${e}`;
      sound.context = null;
      sound.send = null;
      sound.wallOrigin = performance.now();
    }
    cover.hidden = true;
    machine.started = true;
    fitScreen();
    requestAnimationFrame(present);
    Module.callMain(args);
  }

  function bytesOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src} did not load`));
      document.body.appendChild(script);
    });
  }

  // From a file the browser fetches nothing: offline.js brings the wasm and the resources as
  // scripts may be loaded. Over HTTP the wasm streams in and the resources are fetched.
  async function load() {
    const offline = location.protocol === 'file:';
    if (offline) await loadScript('offline.js');
    const programFile = offline ? Promise.resolve(bytesOf(window.quenmarOffline.resources))
      : fetch('resources.bin').then((r) => {
        if (!r.ok) throw new Error(`resources.bin: ${r.status} ${r.statusText}`);
        return r.arrayBuffer();
      });
    const runtime = new Promise((resolve) => {
      window.Module = { quenmarPage: pageCalls, onRuntimeInitialized: resolve };
      if (offline) Module.wasmBinary = bytesOf(window.quenmarOffline.wasm);
    });
    await loadScript('quenmar.js');
    const bytes = new Uint8Array(await programFile);
    await runtime;
    // The program reads its own file, quenmar.exe, from its current directory.
    Module.FS.mkdir('/dos');
    Module.FS.writeFile('/dos/quenmar.exe', bytes);
    Module.FS.chdir('/dos');
    stats.readyMs = performance.now();
    startButton.textContent = 'Start';
    startButton.disabled = false;
    startButton.addEventListener('click', start, { once: true });
  }

  load().catch((e) => {
    stats.failed = String(e);
    startButton.hidden = true;
    message.textContent = `The page could not load the show: ${e}.`;
  });
})();
