// The label printers of the driver tests (tests/cups/setup-label-queues):
// queues with the label drivers that CUPS ships, whose test backend keeps
// what the driver made for the printer, and a driverless queue for an
// emulated IPP Everywhere label printer that keeps each job as PWG raster.
import { execFile } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { decodeEpl2, decodePwgRaster, decodeZpl } from './printer-languages.js';

const run = promisify(execFile);
const scripts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../cups');
const spool = '/var/spool/parcelo-test';

export const setUpLabelQueues = () => run(path.join(scripts, 'setup-label-queues'));
export const tearDownLabelQueues = () => run(path.join(scripts, 'teardown-label-queues'));

// Each printer with its resolution and how to read what it received.
export const LABEL_PRINTERS = [
  { queue: 'Zebra_ZPL_203dpi', dpi: 203, decode: decodeZpl },
  { queue: 'Zebra_ZPL_300dpi', dpi: 300, decode: decodeZpl },
  { queue: 'Zebra_EPL2_203dpi', dpi: 203, decode: decodeEpl2 },
  { queue: 'Zebra_EPL2_300dpi', dpi: 300, decode: decodeEpl2 },
  { queue: 'Driverless_Label', dpi: 203, decode: decodePwgRaster, driverless: true },
];
export const DYMO_QUEUE = 'DYMO_LabelWriter';

// What the printer of CUPS job id `cupsJobId` received (null until it is
// there). The emulated printer numbers its jobs itself: it has received the
// job once it holds one file more than `before` files.
export async function received(printer, cupsJobId, before = 0) {
  const folder = path.join(spool, printer.queue);
  if (printer.driverless) {
    const files = (await readdir(folder))
      .filter((name) => name.endsWith('.pwg'))
      .sort((a, b) => parseInt(a) - parseInt(b));
    return files.length > before ? readFile(path.join(folder, files.at(-1))) : null;
  }
  const number = /-(\d+)$/.exec(cupsJobId)[1];
  try {
    return await readFile(path.join(folder, `${number}.prn`));
  } catch {
    return null;
  }
}

// The options CUPS handed the backend with the job, as one line.
export async function jobOptions(queue, cupsJobId) {
  const number = /-(\d+)$/.exec(cupsJobId)[1];
  return readFile(path.join(spool, queue, `${number}.options`), 'utf8');
}

export async function keptFiles(queue) {
  try {
    return (await readdir(path.join(spool, queue))).filter((name) => name !== 'mode');
  } catch {
    return [];
  }
}

// What a queue's driver file says of one of its media, in points: the
// medium's size, the printable area within it (left, bottom, right, top,
// from the bottom left corner) and the way the driver turns landscape pages.
export async function driverMedium(queue, keyword) {
  const ppd = await readFile(`/etc/cups/ppd/${queue}.ppd`, 'latin1');
  const value = (name) => {
    const line = ppd
      .split('\n')
      .find((each) => each.startsWith(`*${name} ${keyword}/`) || each.startsWith(`*${name} ${keyword}:`));
    // The value follows the first colon: a size's name may hold quotes (29mm x 90mm (1.1" x 3.5")).
    return line
      ? /"([^"]*)"/
          .exec(line.slice(line.indexOf(':') + 1))[1]
          .trim()
          .split(/\s+/)
          .map(Number)
      : null;
  };
  const [width, height] = value('PaperDimension');
  const [left, bottom, right, top] = value('ImageableArea');
  const landscape = /^\*LandscapeOrientation:\s*Minus90/m.test(ppd) ? 'minus90' : 'plus90';
  return { width, height, area: { left, bottom, right, top }, landscape };
}
