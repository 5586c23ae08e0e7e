// Whether the chosen printer is offline, as far as the page can tell: the
// last submission to it was refused for the printer's state, or CUPS holds a
// job of it as offline. A submission it accepts clears the refusal, and so
// does the printer check once CUPS reports the printer ready again.

import { PRINTER_OFFLINE_PREFIX } from './label-printing.js';

export function createPrinterHealth() {
  const refused = new Set();
  return {
    // The outcome of one `submit_label_pdf` call: `error` is its failure text,
    // absent when the printer accepted the label.
    noteSubmission(printer, error) {
      if (error === undefined) refused.delete(printer);
      else if (String(error).startsWith(PRINTER_OFFLINE_PREFIX)) refused.add(printer);
    },

    // Runs the printer check (`check_printer`) for a printer that refused a
    // label for its state. Resolves to true when it is ready again and no
    // longer counts as offline; any other answer leaves it as it was.
    async recheck(printer, invoke) {
      if (!refused.has(printer) || typeof invoke !== 'function') return false;
      try {
        if ((await invoke('check_printer', { printer })) !== 'ready') return false;
      } catch {
        return false;
      }
      refused.delete(printer);
      return true;
    },

    isOffline(printer, jobs) {
      if (refused.has(printer)) return true;
      return jobs.some((job) => job.printer === printer && job.status === 'submitted' && job.cupsStatus === 'offline');
    },
  };
}
