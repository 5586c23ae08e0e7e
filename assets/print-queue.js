// The page's one print queue. The preview reads the same list object
// (`pageState.sales`), so a job taken in shows on the label at once.

import { createNativeQueue } from './workflow/native-queue.js';
import { createBuyerNumbering } from './workflow/buyer-numbers.js';
import { readShowStart } from './workflow/show-start.js';
import { nativeBridge } from './native.js';
import { pageState } from './page-state.js';

const bridge = nativeBridge();

// Buyers are numbered per show; the show and the numbers' ledger live in the
// page's local storage.
const buyerNumbers = createBuyerNumbering({ storage: localStorage, showStart: () => readShowStart(localStorage) });

// Without the native side the queue has no store; its start-up then fails
// with the reason instead of pretending to work.
export const queue = createNativeQueue({
  invoke: bridge ? (name, args) => bridge.invoke(name, args) : undefined,
  buyerNumbers,
});

pageState.sales = queue.jobs;
