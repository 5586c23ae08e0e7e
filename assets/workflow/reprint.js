// Reprint copies: a new pending job that prints an existing order's label
// again. The copy names the order it prints, so a real order that arrives
// again is still recognised as a duplicate, and keeps the order's time of
// sale, which its label shows; when the copy was made is `reprintedAt`.
// Copies made before `reprintedAt` existed carry the copy moment as their
// `createdAt`.

// "REPRINT-" + milliseconds + "-" + six base-36 digits of a random fraction.
export function reprintId(now, random) {
  const digits = random().toString(36).slice(2, 8).padEnd(6, '0');
  return `REPRINT-${now}-${digits}`;
}

// Everything a print wrote stays with the job it was written for.
const PRINT_FIELDS = ['printRequestId', 'submittedAt', 'printer', 'cupsJobId', 'cupsStatus'];

export function makeReprintCopy(job, now, random) {
  const copy = { ...job };
  for (const field of PRINT_FIELDS) delete copy[field];
  copy.id = reprintId(now, random);
  copy.originalOrderId = job.originalOrderId || job.id;
  copy.status = 'pending';
  copy.reprintedAt = now;
  copy.reprint = true;
  return copy;
}
