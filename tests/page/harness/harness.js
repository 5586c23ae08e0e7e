// Starts the real application in headless mode with a home of its own, and
// a fresh headless Chromium that opens its page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const parceloBinary = process.env.PARCELO_BIN ?? path.join(repository, 'build/default/bin/parcelo');

// A loopback port that nothing listens on, so the Whatnot monitor's checks
// fail fast and never leave the machine.
export function closedLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function waitForPageUrl(child) {
  return new Promise((resolve, reject) => {
    let output = '';
    let errors = '';
    const onData = (chunk) => {
      output += chunk;
      const match = /Parcelo page: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/.exec(output);
      if (match) {
        child.stdout.off('data', onData);
        resolve(match[1]);
      }
    };
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
      errors += chunk;
    });
    child.once('error', (error) => reject(new Error(`Could not start ${parceloBinary}: ${error.message}`)));
    child.once('exit', (code, signal) =>
      reject(new Error(`parcelo exited (${code ?? signal}) before its page was ready:\n${output}${errors}`)),
    );
  });
}

const SINGLE_INSTANCE_ATTEMPTS = 180;

// Where the application keeps its files under a test's folders.
export function appFiles(dirs) {
  const appData = path.join(dirs.data, 'com.tolvane.desktop');
  const tolvane = path.join(dirs.home, '.tolvane');
  return {
    appData,
    queue: path.join(appData, 'print-queue-v1.json'),
    queueBackup: path.join(appData, 'print-queue-v1.json.bak'),
    tolvane,
    pairingKey: path.join(tolvane, 'pairing-key'),
    realInbox: path.join(tolvane, 'real-inbox.json'),
    simulatedInbox: path.join(tolvane, 'simulated-inbox.json'),
    connectionStatus: path.join(tolvane, 'whatnot-connection-status.json'),
  };
}

// A new folder holding the application's HOME, XDG data, Downloads and
// TMPDIR, under `base`.
export async function makeAppFolders(base = tmpdir()) {
  const root = await mkdtemp(path.join(base, 'parcelo-page-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'data'),
    downloads: path.join(root, 'Downloads'),
    tmp: path.join(root, 'tmp'),
  };
  await Promise.all([dirs.home, dirs.data, dirs.downloads, dirs.tmp].map((dir) => mkdir(dir)));
  return dirs;
}

// Starts `binary --headless` on the folders and waits until its page can be
// opened. `args` adds arguments, `env` adds variables. `exited` settles with
// the exit code, or the signal that ended it.
export async function launchParcelo(dirs, { binary = parceloBinary, args = [], env: extraEnv = {} } = {}) {
  const env = {
    PATH: process.env.PATH,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_DOWNLOAD_DIR: dirs.downloads,
    TMPDIR: dirs.tmp,
    PARCELO_WHATNOT_ENDPOINT: `127.0.0.1:${await closedLoopbackPort()}`,
    ...extraEnv,
  };
  // Parcelo runs as a single instance: while another copy runs (another test
  // suite's), a new one hands over and exits with status 0. Wait for it to end.
  let child;
  let url;
  for (let attempt = 1; !url; attempt++) {
    child = spawn(binary, ['--headless', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      url = await waitForPageUrl(child);
    } catch (error) {
      if (child.exitCode !== 0 || attempt >= SINGLE_INSTANCE_ATTEMPTS) throw error;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const exited = ended.then(({ code, signal }) => code ?? signal);
  return { child, url, exited, ended };
}

// The application with HOME, XDG data, Downloads and TMPDIR in a new folder.
// `queueJobs` is a queue file to start from (revision `queueRevision`), so
// that the page loads it instead of building its first queue; `backupJobs`
// a queue backup to start with (revision `queueRevision` - 1); `env` adds
// variables.
export async function startParcelo({ queueJobs = null, backupJobs = null, queueRevision = 1, env = {} } = {}) {
  const dirs = await makeAppFolders();
  const files = appFiles(dirs);
  if (queueJobs || backupJobs) await mkdir(files.appData);
  if (queueJobs) {
    await writeFile(files.queue, JSON.stringify({ schema_version: 1, revision: queueRevision, jobs: queueJobs }));
  }
  if (backupJobs) {
    await writeFile(
      files.queueBackup,
      JSON.stringify({ schema_version: 1, revision: queueRevision - 1, jobs: backupJobs }),
    );
  }
  const { child, url, ended } = await launchParcelo(dirs, { env });
  return {
    url,
    dirs,
    files,
    pid: child.pid,
    // Ends the application as a seller's Ctrl+C would; answers how it ended.
    async stop() {
      child.kill('SIGTERM');
      const how = await ended;
      await rm(dirs.root, { recursive: true, force: true });
      return how;
    },
  };
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A browser with its own profile; its local storage lives as long as it does.
// `contextOptions` adds Playwright context options (a fixed locale and time
// zone for tests that compare rendered labels byte for byte).
export async function openBrowser(contextOptions = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'parcelo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 800, height: 600 },
    ...contextOptions,
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens the application's page and waits until the exact raster is shown.
export async function openPage(browser, app) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(app.url);
  await page.waitForSelector('#preview-area.has-raster');
  return { page, problems };
}

// Uses the page's own modules, as a queue row's "Preview" would.
export function previewSale(page, sale) {
  return page.evaluate(async (theSale) => {
    const { pageState } = await import('/panels/page-state.js');
    const { render } = await import('/panels/preview.js');
    pageState.historicalPreview = theSale;
    render();
  }, sale);
}

// Runs `body` on the application's page in a browser of its own, and checks
// that the page raised no errors meanwhile.
export async function withPage(app, body) {
  const browser = await openBrowser();
  try {
    const { page, problems } = await openPage(browser, app);
    await body(page);
    assert.deepEqual(problems, [], 'no page errors');
  } finally {
    await browser.close();
  }
}

// Width and height of the raster preview's image, once its source is final.
export function rasterSize(page) {
  return page.$eval('#raster-label', async (image) => {
    await image.decode();
    return { width: image.naturalWidth, height: image.naturalHeight };
  });
}

export async function waitForRasterSize(page, width, height) {
  await page.waitForFunction(
    ([w, h]) => {
      const image = document.getElementById('raster-label');
      return image.complete && image.naturalWidth === w && image.naturalHeight === h;
    },
    [width, height],
  );
}

// Waits for a condition that the application reaches in its own time; the
// limit only turns a hang into a failure.
export async function eventually(condition, what = 'condition', { limitMs = 60000 } = {}) {
  const giveUp = Date.now() + limitMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > giveUp) throw new Error(`Gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Runs `body(app, browser)` with a new browser for the running `app`, then
// closes both, also when the body fails. `running` holds the apps still up,
// for the test file's `after` hook to stop when a test is cut short.
export async function withAppAndBrowser(app, running, body) {
  running.push(app);
  const browser = await openBrowser();
  try {
    await body(app, browser);
  } finally {
    await browser.close();
    await app.stop();
    running.splice(running.indexOf(app), 1);
  }
}
