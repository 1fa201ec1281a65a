// The show's page in Debian's headless Chromium, driven through the DevTools protocol by
// playwright-core, against the desktop program of the same tree: in virtual time the page
// shows the desktop's --capture-at pictures byte for byte, hands over the samples of its --wav
// and ends with its --report; paced by its sound it presents the VGA's frames, consumes the
// sound at 44,100 frames a second and ends cleanly on Esc; it pauses, seeks, starts anywhere,
// scales the picture sharp, and runs from a file.
//
// Environment: QUENMAR_BUILD (the desktop build, with quenmar.exe), QUENMAR_WEB_BUILD (the
// page's build); QUENMAR_WEB_SCREENSHOT, when set, is where a screenshot of the page goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve, launchChromium, openPage as open, pageStats as stats } from './browser.mjs';

const desktopBuild = process.env.QUENMAR_BUILD;
const webBuild = process.env.QUENMAR_WEB_BUILD;
const tmp = mkdtempSync(join(tmpdir(), 'quenmar-page-'));
const RETRACE = 1796 / 125875;  // s
let server, browser, base;

before(async () => {
  assert.ok(desktopBuild && existsSync(join(desktopBuild, 'quenmar.exe')),
            `no desktop program in QUENMAR_BUILD=${desktopBuild}`);
  assert.ok(webBuild && existsSync(join(webBuild, 'quenmar.wasm')),
            `no page in QUENMAR_WEB_BUILD=${webBuild}: run make web`);
  let url;
  ({ server, url } = await serve(webBuild));
  base = `${url}index.html`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(tmp, { recursive: true, force: true });
});

// --- the desktop program -----------------------------------------------------------------------

// Runs the desktop program headless with the page's machine (the GUS of `make run`). Its time of
// day is the machine's default, 21:00, which the pages it is compared with are given.
function desktop(name, options) {
  const dir = join(tmp, name);
  mkdirSync(dir);
  execFileSync(join(desktopBuild, 'quenmar.exe'),
               ['--headless', '--gus', '--quiet', '--capture-dir', dir, ...options],
               { cwd: desktopBuild, env: { ...process.env, ULTRASND: '240,3,3,5,5' } });
  return dir;
}

// Debian's python3 has Pillow (python3-pil); a python3 earlier on the PATH may not.
const python = (() => {
  try {
    execFileSync('python3', ['-c', 'import PIL'], { stdio: 'ignore' });
    return 'python3';
  } catch {
    return '/usr/bin/python3';
  }
})();

// A 320 x 200 capture as RGBA bytes, decoded by Pillow.
function rgbaOf(png) {
  return execFileSync(python, ['-c',
    'import sys; from PIL import Image; ' +
    'sys.stdout.buffer.write(Image.open(sys.argv[1]).convert("RGBA").tobytes())', png],
  { maxBuffer: 1 << 24 });
}

// The desktop's names for its captures: the 320 x 200 picture, and at 4:3 (each pixel 5 x 6).
function captureName(seconds, suffix = '') {
  return `capture_${seconds.toFixed(4).padStart(10, '0')}${suffix}.png`;
}

// FNV-1a of the sample bytes of a WAV file, as the page digests what it hands to the sound.
function wavDigest(path) {
  const wav = readFileSync(path);
  let at = 12;
  while (wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
  const data = wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
  let h = 0x811c9dc5;
  for (const byte of data) h = Math.imul(h ^ byte, 16777619);
  return { digest: h >>> 0, frames: data.length / 4 };
}

// The report's lines without those of the moment it ended (the end time).
function reportWithoutTime(report) {
  return report.split('\n').filter((line) => !line.startsWith('end time ')).join('\n');
}

// --- the page ------------------------------------------------------------------------------------

async function openPage(query = '', { url = base, ...options } = {}) {
  const opened = await open(browser, url + query, options);
  assert.equal(await opened.page.evaluate(() => window.quenmarStats.failed), '');
  return opened;
}

// The 320 x 200 picture the page shows, as RGBA bytes.
async function shownPicture(page, id = 'frame') {
  return Buffer.from(await page.evaluate((canvasId) => {
    const canvas = document.getElementById(canvasId);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }, id), 'base64');
}

function differingBytes(a, b) {
  assert.equal(a.length, b.length);
  let n = 0;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++n;
  return n;
}

async function waitForCapture(page, count) {
  await page.waitForFunction((n) => window.quenmarStats.captures.length === n &&
                                    window.quenmarStats.held, count, { timeout: 60000 });
}

async function endWithEsc(page) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.quenmarStats.ended, null, { timeout: 5000 });
  return stats(page);
}

// --- the tests ----------------------------------------------------------------------------------

// One moment in each of the show's parts, and an Esc after the last.
const CAPTURES = [5.5, 40.25, 60, 80, 100, 150];
const ESC_AT = 150.5;

test('in virtual time the page shows, sounds and reports as the desktop program', async () => {
  const times = CAPTURES.join(',');
  const dir = desktop('virtual', [`--capture-at=${times}`, `--key=${ESC_AT}:esc`,
                                  `--report=${join(tmp, 'virtual.txt')}`,
                                  `--wav=${join(tmp, 'virtual.wav')}`]);
  const { page, errors } =
    await openPage(`?unpaced&hold&clock=21:00&capture-at=${times}&key=${ESC_AT}:esc`);
  await page.click('#start');
  for (const [i, seconds] of CAPTURES.entries()) {
    await waitForCapture(page, i + 1);
    const shown = await shownPicture(page);
    const expected = rgbaOf(join(dir, captureName(seconds)));
    assert.equal(differingBytes(shown, expected), 0, `the picture at ${seconds} s differs`);
    // Another moment's picture does not match: the comparison can fail.
    const other = CAPTURES[(i + 1) % CAPTURES.length];
    assert.ok(differingBytes(shown, rgbaOf(join(dir, captureName(other)))) > 0);
    await page.evaluate(() => window.quenmarTest.go());
  }
  await page.waitForFunction(() => window.quenmarStats.ended, null, { timeout: 60000 });
  const s = await stats(page);
  assert.equal(s.report, readFileSync(join(tmp, 'virtual.txt'), 'utf8'));
  const wav = wavDigest(join(tmp, 'virtual.wav'));
  assert.equal(s.soundFirst, 0);
  assert.equal(s.soundSamples, wav.frames);
  assert.equal(s.soundDigest, wav.digest, 'the sound differs from the desktop program\'s');
  assert.deepEqual(errors, []);
  await page.close();
});

// The sound through either of its outputs: the worklet, and the ScriptProcessor of browsers
// that have no AudioWorklet here (an init script takes it away).
for (const output of ['worklet', 'script-processor']) {
  test(`paced by its sound (${output}): VGA frames, sound consumed, Esc ends cleanly`, async () => {
    const init = output === 'worklet' ? undefined : () => {
      Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
    };
    const { page, errors } = await openPage('', { init });
    await page.click('#start');
    await page.waitForFunction(() => window.quenmarStats.presented > 0);
    await page.waitForTimeout(500);  // past the start
    const a = await stats(page);
    await page.waitForTimeout(3000);
    const b = await stats(page);
    const seconds = (b.at - a.at) / 1000;
    const presents = (b.presented - a.presented) / seconds;
    const retraces = (b.shownRetrace - a.shownRetrace) / seconds;
    const consumed = (b.consumed - a.consumed) / seconds;
    const lead = b.machineSeconds - b.heard;
    console.log(`# ${output}: ready ${a.readyMs.toFixed(0)} ms after the page's start; first ` +
                `picture ${a.firstFrameMs.toFixed(0)} ms after the click (machine time ` +
                `${a.firstFrameSeconds.toFixed(3)} s); ${presents.toFixed(1)} presents/s, ` +
                `${retraces.toFixed(2)} retraces/s advanced; sound ${consumed.toFixed(0)} ` +
                `frames/s, ${b.underruns - a.underruns} underruns; machine ` +
                `${(lead * 1000).toFixed(0)} ` +
                `ms ahead of the ear; ${((b.waits - a.waits) / seconds).toFixed(0)} waits/s`);
    assert.equal(b.audio, `${output} running`);
    assert.equal(b.clock, 'audio');
    assert.ok(Math.abs(consumed - 44100) < 44100 * 0.05, `sound consumed at ${consumed}/s`);
    assert.ok(Math.abs(retraces - 70.086) < 3.5, `the picture advances ${retraces} retraces/s`);
    assert.ok(presents > 30, `${presents} presents/s`);
    // Ahead by the page's lead, and at most by what the machine does between two waits and a
    // refresh of the display more.
    assert.ok(lead > 0 && lead < 0.12 + 0.05, `the machine runs ${lead} s ahead`);
    assert.equal(b.underruns, a.underruns);
    const end = await endWithEsc(page);
    const desktopReport = join(tmp, `esc-${output}.txt`);
    desktop(`esc-${output}`, ['--key=4:esc', `--report=${desktopReport}`]);
    assert.equal(reportWithoutTime(end.report),
                 reportWithoutTime(readFileSync(desktopReport, 'utf8')));
    assert.match(end.report, /^exit 0\n/);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('Space pauses the machine and its sound, Space goes on; F is fullscreen', async () => {
  const { page, errors } = await openPage('', { viewport: { width: 1280, height: 720 } });
  await page.click('#start');
  await page.waitForFunction(() => window.quenmarStats.presented > 10);
  await page.keyboard.press(' ');
  await page.waitForTimeout(300);  // the sound queued stops, the machine reaches its wait
  const a = await stats(page);
  await page.waitForTimeout(700);
  const b = await stats(page);
  assert.ok(a.paused && b.paused);
  assert.equal(b.shownRetrace, a.shownRetrace, 'the picture stands');
  assert.equal(b.machineSeconds, a.machineSeconds, 'the machine stands');
  assert.equal(b.consumed, a.consumed, 'the sound stands');
  await page.keyboard.press(' ');
  await page.waitForTimeout(500);
  const c = await stats(page);
  assert.ok(!c.paused && c.shownRetrace > b.shownRetrace && c.consumed > b.consumed);

  const screenSize = () => page.evaluate(() => {
    const s = document.getElementById('screen');
    return [document.fullscreenElement?.id, s.width, s.height];
  });
  await page.keyboard.press('f');
  await page.waitForFunction(() => document.getElementById('screen').height === innerHeight);
  assert.deepEqual(await screenSize(), ['view', 1280, 720], 'the picture has the whole screen');
  await page.keyboard.press('f');
  await page.waitForFunction(() => document.getElementById('screen').height < innerHeight);
  assert.deepEqual(await screenSize(), [undefined, 1280, 680]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the seek keys run a fresh machine to their moment', async () => {
  const { page, errors } = await openPage();
  await page.click('#start');
  await page.waitForFunction(() => window.quenmarStats.presented > 10);
  const shownAt = (s) => s.heard;
  // Each key, and where the picture must be shown from: the next run, the start, 10 s on,
  // and back to the run's start.
  const steps = [
    ['PageDown', (s) => Math.abs(shownAt(s) - 27.37) < 1],
    ['Home', (s) => shownAt(s) < 1.5],
    ['ArrowRight', (s) => shownAt(s) > 10 && shownAt(s) < 12],
    ['PageUp', (s) => shownAt(s) < 1.5],
  ];
  for (const [key, where] of steps) {
    const seeks = (await stats(page)).seeks;
    await page.keyboard.press(key);
    await page.waitForFunction(
      (n) => window.quenmarStats.seeks > n && window.quenmarStats.live >= 0, seeks,
      { timeout: 20000 });
    await page.waitForTimeout(500);
    const s = await stats(page);
    assert.ok(where(s), `after ${key} the page is at ${s.heard} s`);
    assert.equal(s.clock, 'audio');
    const part = await page.evaluate(() => document.getElementById('part').textContent);
    console.log(`# ${key}: ${s.heard.toFixed(2)} s, ${part}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('started anywhere, the page shows the show from that moment', async () => {
  // The desktop's frames are the frames of a run from the beginning, from any start.
  const dir = desktop('start', ['--capture-at=53']);
  const { page, errors } = await openPage('?unpaced&hold&clock=21:00&start=52&capture-at=53');
  await page.click('#start');
  await waitForCapture(page, 1);
  assert.equal(differingBytes(await shownPicture(page), rgbaOf(join(dir, captureName(53)))), 0);
  await page.close();

  const paced = await openPage('?start=52', { viewport: { width: 960, height: 760 } });
  await paced.page.click('#start');
  await paced.page.waitForFunction(() => window.quenmarStats.presented > 40);
  const s = await stats(paced.page);
  // Nothing before the start is shown; the first picture is that of the moment heard at the
  // first refresh after the sound began, a frame or two after the start.
  assert.ok(s.firstFrameSeconds >= 52 && s.firstFrameSeconds < 52 + 5 * RETRACE,
            `the first picture is of ${s.firstFrameSeconds} s`);
  if (process.env.QUENMAR_WEB_SCREENSHOT) {
    await paced.page.screenshot({ path: process.env.QUENMAR_WEB_SCREENSHOT });
  }
  assert.deepEqual([...errors, ...paced.errors], []);
  await paced.page.close();
});

test('the picture is scaled sharp: five by six times is the desktop\'s 4:3 capture', async () => {
  const dir = desktop('sharp', ['--capture-at=40.25']);
  // A 1600 x 1200 picture above the page's bar of 40 pixels.
  const { page, errors } = await openPage('?unpaced&hold&clock=21:00&capture-at=40.25',
                                          { viewport: { width: 1600, height: 1240 } });
  await page.click('#start');
  await waitForCapture(page, 1);
  const screen = await shownPicture(page, 'screen');
  assert.equal(differingBytes(screen, rgbaOf(join(dir, captureName(40.25, '_1600x1200')))), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('in text mode the page shows the text screen: the show\'s message without XMS', async () => {
  const report = join(tmp, 'no-xms.txt');
  desktop('no-xms', ['--no-xms', `--report=${report}`]);
  const rows = readFileSync(report, 'utf8').split('\n').filter((l) => l.startsWith('console|'))
    .map((l) => l.slice('console|'.length));
  assert.ok(rows.some((row) => row !== ''), 'the desktop program wrote a message');
  const { page, errors } = await openPage('?no-xms');
  await page.click('#start');
  await page.waitForFunction(() => window.quenmarStats.over, null, { timeout: 5000 });
  const shown = await page.evaluate(() => {
    const text = document.getElementById('console');
    return { hidden: text.hidden, rows: text.textContent.split('\n').slice(0, -1) };
  });
  assert.deepEqual(shown, { hidden: false, rows });
  assert.deepEqual(errors, []);
  await page.close();
});

test('from a file, the page runs with its wasm and resources from offline.js', async () => {
  const dir = desktop('file', ['--capture-at=5.5']);
  const { page, errors } = await openPage('?unpaced&hold&clock=21:00&capture-at=5.5',
                                          { url: `file://${join(webBuild, 'index.html')}` });
  await page.click('#start');
  await waitForCapture(page, 1);
  assert.equal(differingBytes(await shownPicture(page), rgbaOf(join(dir, captureName(5.5)))), 0);
  assert.equal((await stats(page)).audio, 'worklet running');
  assert.deepEqual(errors, []);
  await page.close();
});
