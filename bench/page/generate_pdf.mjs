// Time of generatePdf for a 2 × 1 label with a logo, against the time of
// only encoding a 600 × 300 canvas as JPEG at quality 0.94, both measured in
// the same page of the real application. Prints the medians over 50 runs and
// their ratio (goal: at most 1.5).
//
//   node bench/page/generate_pdf.mjs            (uses build/default/bin/parcelo)
//   PARCELO_BIN=path/to/parcelo node bench/page/generate_pdf.mjs
import { startParcelo, openBrowser, openPage } from '../../tests/page/harness/harness.js';
import { makePng, markOnWhite } from '../../tests/page/harness/png.js';

const RUNS = 50;
const WARM_UP = 5;
const BATCH = 10;

const app = await startParcelo();
const browser = await openBrowser();
try {
  const { page } = await openPage(browser, app);
  // A logo as a seller would use it: 600 × 300 with a white margin.
  await page.setInputFiles('#logo', {
    name: 'logo.png',
    mimeType: 'image/png',
    buffer: makePng(600, 300, markOnWhite(600, 300, { x: 60, y: 40, width: 480, height: 200 })),
  });
  await page.waitForFunction(() => !document.getElementById('logo-preview').hidden);

  const result = await page.evaluate(
    async ({ runs, warmUp, BATCH }) => {
      const { generatePdf } = await import('/panels/label-renderer.js');
      // The baseline encodes the same picture: the label's own raster.
      const raster = document.getElementById('raster-label');
      await raster.decode();
      const canvas = document.createElement('canvas');
      canvas.width = 600;
      canvas.height = 300;
      canvas.getContext('2d').drawImage(raster, 0, 0);
      // The quickest encoding the canvas offers (a blob takes longer).
      const encodeOnly = () => canvas.toDataURL('image/jpeg', 0.94);

      // The page's clock ticks in steps of up to 0.1 ms, about a tenth of one
      // call; each run therefore times a batch of calls and takes the mean.
      const timed = async (work) => {
        const start = performance.now();
        for (let i = 0; i < BATCH; i++) await work();
        return (performance.now() - start) / BATCH;
      };
      const median = (values) => {
        const sorted = [...values].sort((a, b) => a - b);
        const middle = sorted.length >> 1;
        return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
      };

      let pdfLength = 0;
      const label = async () => {
        pdfLength = (await generatePdf(false, 0, null, true)).length;
      };
      for (let i = 0; i < warmUp; i++) {
        await label();
        await encodeOnly();
      }
      // Interleaved, so that drift in the machine's speed hits both alike.
      const labelTimes = [];
      const baselineTimes = [];
      for (let i = 0; i < runs; i++) {
        labelTimes.push(await timed(label));
        baselineTimes.push(await timed(encodeOnly));
      }
      return { label: median(labelTimes), baseline: median(baselineTimes), pdfLength };
    },
    { runs: RUNS, warmUp: WARM_UP, BATCH },
  );

  const ratio = result.label / result.baseline;
  console.log(`generatePdf, 2 × 1 label with logo: median ${result.label.toFixed(2)} ms (${result.pdfLength} bytes)`);
  console.log(`baseline, 600 × 300 JPEG encode at 0.94: median ${result.baseline.toFixed(2)} ms`);
  console.log(`ratio ${ratio.toFixed(2)} (goal at most 1.50); medians of ${RUNS} runs of ${BATCH} calls each`);
} finally {
  await browser.close();
  await app.stop();
}
