// What the page's tests and figures share: a static server for a folder and Debian's Chromium,
// headless, driven by playwright-core (which never downloads a browser of its own).
import { spawn, execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

// `python3 -m http.server` on a free port of 127.0.0.1; resolves to {server, url}.
export async function serve(folder) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'],
                       { cwd: folder, stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => {
      const m = /port (\d+)/.exec(String(d));
      if (m) resolve(Number(m[1]));
    });
    server.on('exit', () => reject(new Error('http.server ended')));
  });
  return { server, url: `http://127.0.0.1:${port}/` };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    headless: true,
    chromiumSandbox: process.getuid() !== 0,  // root cannot have the sandbox
    // launch() makes a fresh profile; nothing goes out on the network; a container's small
    // /dev/shm is not used.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
}

// Opens the page (a URL with its query) and waits until its Start button is ready.
export async function openPage(browser, url, { viewport, init } = {}) {
  const page = await browser.newPage(viewport ? { viewport } : {});
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (init) await page.addInitScript(init);
  await page.goto(url);
  await page.waitForFunction(() => window.quenmarStats?.readyMs > 0 || window.quenmarStats?.failed);
  return { page, errors };
}

export const pageStats = (page) =>
  page.evaluate(() => ({ ...window.quenmarStats, at: performance.now() }));
