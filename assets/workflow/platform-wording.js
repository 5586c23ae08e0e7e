// The page's texts that name the operating system, one row per platform.
// Every other text of the page is the same everywhere.

export const PLATFORM_WORDING = {
  mac: {
    savedOn: 'Saved on this Mac.',
    checkingPrinters: 'Checking macOS printers…',
    queuedInSystem: 'Queued in macOS',
    printingSystem: 'macOS',
    copyKeyHint: 'Press ⌘C to copy, then paste into Desktop pairing in Chrome.',
    inTheAppStart: 'In the Mac app',
    inTheApp: 'in the Mac app',
  },
  linux: {
    savedOn: 'Saved on this computer.',
    checkingPrinters: 'Checking system printers…',
    queuedInSystem: 'Queued in CUPS',
    printingSystem: 'CUPS',
    copyKeyHint: 'Press Ctrl+C to copy, then paste into Desktop pairing in Chrome.',
    inTheAppStart: 'In Parcelo on this computer',
    inTheApp: 'in Parcelo on this computer',
  },
};

// The platform a user agent text names; anything that is not a Mac is
// served as Linux, where the application is built today.
export function platformOf(userAgent) {
  return /Macintosh|Mac OS X/.test(String(userAgent ?? '')) ? 'mac' : 'linux';
}

// The wording of the platform that the page runs on.
export const WORDING = PLATFORM_WORDING[platformOf(globalThis.navigator?.userAgent)];
