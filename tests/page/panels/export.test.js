// "Generate PDF" against the real application: the file lands in Downloads
// and real PDF readers take it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { startParcelo, openBrowser, openPage } from '../harness/harness.js';
import { makePng, markOnWhite } from '../harness/png.js';

const run = promisify(execFile);

let app;
before(async () => {
  app = await startParcelo();
});
after(async () => {
  await app?.stop();
});

test('Generate PDF saves a 2 × 1 label into Downloads that qpdf and pdftoppm read', async () => {
  const browser = await openBrowser();
  try {
    const { page, problems } = await openPage(browser, app);
    await page.setInputFiles('#logo', {
      name: 'logo.png',
      mimeType: 'image/png',
      buffer: makePng(120, 60, markOnWhite(120, 60, { x: 10, y: 10, width: 100, height: 40 })),
    });
    await page.click('#advanced-settings > summary');
    await page.click('#pdf');
    await page.waitForFunction(() => !/^(Preparing label…)?$/.test(document.getElementById('pdf-status').textContent));
    assert.match(await page.textContent('#pdf-status'), /^✓ PDF saved to Downloads: /);

    const files = await readdir(app.dirs.downloads);
    assert.equal(files.length, 1);
    assert.match(files[0], /^tolvane-label-2x1in-test-\d+\.pdf$/);
    assert.equal(await page.textContent('#pdf-status'), `✓ PDF saved to Downloads: ${files[0]}. No print job sent.`);

    const pdfPath = path.join(app.dirs.downloads, files[0]);
    const pdf = await readFile(pdfPath);
    assert.equal(pdf.subarray(0, 9).toString('latin1'), '%PDF-1.4\n');
    assert.ok(pdf.toString('latin1').includes('/MediaBox [0 0 144 72]'));
    await run('qpdf', ['--check', pdfPath]);
    const rendered = path.join(app.dirs.tmp, 'label');
    await run('pdftoppm', ['-r', '300', '-png', '-singlefile', pdfPath, rendered]);
    const png = await readFile(`${rendered}.png`);
    // PNG header: width and height at bytes 16 and 20.
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [600, 300]);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});

test('a canvas that answers PNG for JPEG makes no PDF', async () => {
  const browser = await openBrowser();
  try {
    const { page } = await openPage(browser, app);
    const before = await readdir(app.dirs.downloads);
    await page.evaluate(() => {
      const toDataURL = HTMLCanvasElement.prototype.toDataURL;
      HTMLCanvasElement.prototype.toDataURL = function asPng() {
        return toDataURL.call(this, 'image/png');
      };
    });
    await page.click('#advanced-settings > summary');
    await page.click('#pdf');
    await page.waitForFunction(() => !/^(Preparing label…)?$/.test(document.getElementById('pdf-status').textContent));
    assert.equal(
      await page.textContent('#pdf-status'),
      'PDF generation failed: The label image could not be encoded as JPEG',
    );
    assert.deepEqual(await readdir(app.dirs.downloads), before);
  } finally {
    await browser.close();
  }
});
