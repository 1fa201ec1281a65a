// The page's figures in Debian's headless Chromium, over several rounds (minimum, median and
// maximum): what it downloads, raw and gzipped; its start-up (the page ready to start, and the
// first picture after the click); what it holds while paced by its sound (presents and
// retraces advanced per second, sound frames consumed per second, underruns, how far the
// machine runs ahead of the ear, the longest it kept the browser between two waits); and the
// whole show unpaced, as a multiple of real time (what a seek to the show's end costs).
//
// Usage: node bench/web_figures.mjs [WEB_BUILD_DIR] [ROUNDS] [PACED_SECONDS]
// (needs `make web`, which also installs the node package the page's tests use).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { serve, launchChromium, openPage, pageStats } from '../tests/web/browser.mjs';

const [webBuild = 'build-web', rounds = '5', pacedSeconds = '10'] = process.argv.slice(2);
const SHOW_SECONDS = 205.49;

function sizes() {
  const files = ['index.html', 'page.css', 'page.js', 'quenmar.js', 'quenmar.wasm',
                 'resources.bin'];
  let raw = 0, gzipped = 0;
  for (const name of files) {
    const bytes = readFileSync(join(webBuild, name));
    const packed = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzipped += packed;
    console.log(`${name.padEnd(14)} ${String(bytes.length).padStart(9)} B, gzip -9 ${packed} B`);
  }
  console.log(`${'all'.padEnd(14)} ${String(raw).padStart(9)} B, gzip -9 ${gzipped} B`);
}

function summary(name, values, unit) {
  const v = [...values].sort((a, b) => a - b);
  const f = (x) => (Math.abs(x) >= 100 ? x.toFixed(0) : x.toFixed(2));
  console.log(`${name.padEnd(34)} min ${f(v[0])}  median ${f(v[v.length >> 1])}  ` +
              `max ${f(v[v.length - 1])} ${unit}`);
}

async function paced(browser, url) {
  const { page } = await openPage(browser, url);
  const ready = (await pageStats(page)).readyMs;
  await page.click('#start');
  await page.waitForFunction(() => window.quenmarStats.presented > 0);
  await page.waitForTimeout(500);
  const a = await pageStats(page);
  let leadMin = Infinity, leadMax = -Infinity;
  for (let i = 0; i < 10 * Number(pacedSeconds); ++i) {
    await page.waitForTimeout(100);
    const s = await pageStats(page);
    leadMin = Math.min(leadMin, s.machineSeconds - s.heard);
    leadMax = Math.max(leadMax, s.machineSeconds - s.heard);
  }
  const b = await pageStats(page);
  const seconds = (b.at - a.at) / 1000;
  await page.close();
  return {
    ready, first: a.firstFrameMs, presents: (b.presented - a.presented) / seconds,
    retraces: (b.shownRetrace - a.shownRetrace) / seconds,
    consumed: (b.consumed - a.consumed) / seconds, underruns: b.underruns - a.underruns,
    leadMin: leadMin * 1000, leadMax: leadMax * 1000, longest: b.longestRunMs,
  };
}

async function unpaced(browser, url) {
  const { page } = await openPage(browser, `${url}?unpaced`);
  await page.click('#start');
  const t0 = Date.now();
  await page.waitForFunction(() => window.quenmarStats.ended, null, { timeout: 120000 });
  const wall = (Date.now() - t0) / 1000;
  await page.close();
  return SHOW_SECONDS / wall;
}

sizes();
const { server, url } = await serve(webBuild);
const browser = await launchChromium();
try {
  const runs = [], speeds = [];
  for (let i = 0; i < Number(rounds); ++i) {
    runs.push(await paced(browser, `${url}index.html`));
    speeds.push(await unpaced(browser, `${url}index.html`));
  }
  const column = (key) => runs.map((r) => r[key]);
  summary('page ready after its start', column('ready'), 'ms');
  summary('first picture after the click', column('first'), 'ms');
  summary('presents per second', column('presents'), '/s');
  summary('retraces advanced per second', column('retraces'), '/s');
  summary('sound consumed', column('consumed'), 'frames/s');
  summary('underruns', column('underruns'), '');
  summary('machine ahead of the ear, least', column('leadMin'), 'ms');
  summary('machine ahead of the ear, most', column('leadMax'), 'ms');
  summary('longest the machine kept the page', column('longest'), 'ms');
  summary('whole show unpaced', speeds, 'x real time');
} finally {
  await browser.close();
  server.kill();
}
