// A stand-in for the native side behind window.parcelo.invoke: a queue store
// with revisions and the store's list checks, two inboxes with drain and
// acknowledge, and scripted answers for the printing commands. Every call is
// recorded with a deep copy of its arguments.

const STATUSES = ['pending', 'printing', 'submitted', 'uncertain', 'tested', 'failed'];

function copy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// The real store reads the list as strict JSON, which cannot carry a lone
// UTF-16 surrogate; it refuses the whole list. JSON.stringify writes a lone
// surrogate, and only a lone one, as a \u escape.
function hasLoneSurrogate(value) {
  return /\\ud[89a-f][0-9a-f]{2}/i.test(JSON.stringify(value));
}

function checkJobs(jobs) {
  if (hasLoneSurrogate(jobs)) throw 'Invalid JSON arguments: lone surrogate';
  if (jobs.length > 1000) throw 'Queue limit exceeded (1000 jobs)';
  const ids = new Set();
  jobs.forEach((job, n) => {
    if (!job || typeof job !== 'object' || typeof job.id !== 'string') throw `Job ${n} is missing string id`;
    if (job.id.trim() === '' || ids.has(job.id)) throw `Job ${n} has an empty or duplicate id`;
    ids.add(job.id);
    if (typeof job.buyer !== 'string') throw `Job ${n} is missing buyer`;
    if (!STATUSES.includes(job.status)) throw `Job ${n} has an unrecognized status`;
  });
}

export function createFakeNative({ storedJobs = null, revision = storedJobs ? 1 : 0 } = {}) {
  const native = {
    calls: [],
    queueFile: storedJobs ? { revision, jobs: copy(storedJobs) } : null,
    // Whether the store's backup file exists; the fake never writes one.
    backupExists: false,
    simulatedInbox: [],
    realInbox: [],
    // command name → function(args) that answers or throws instead of the default
    handlers: {},

    callsOf(name) {
      return native.calls.filter((call) => call.name === name);
    },

    async invoke(name, args) {
      native.calls.push({ name, args: copy(args) });
      // Answers arrive on a later turn, as they do over the real transports.
      await Promise.resolve();
      if (native.handlers[name]) return native.handlers[name](args);
      switch (name) {
        case 'native_queue_load':
          return native.queueFile
            ? {
                exists: true,
                revision: native.queueFile.revision,
                jobs: copy(native.queueFile.jobs),
                backupExists: native.backupExists,
              }
            : { exists: false, revision: 0, jobs: [], backupExists: native.backupExists };
        case 'native_queue_save': {
          checkJobs(args.jobs);
          const current = native.queueFile ? native.queueFile.revision : 0;
          if (args.expectedRevision !== current) {
            throw `Queue changed since it was read: expected revision ${args.expectedRevision}, actual ${current}. Nothing overwritten.`;
          }
          native.queueFile = { revision: current + 1, jobs: copy(args.jobs) };
          return current + 1;
        }
        case 'drain_simulated_orders':
          return copy(native.simulatedInbox);
        case 'drain_real_orders':
          return copy(native.realInbox);
        case 'acknowledge_simulated_orders':
        case 'acknowledge_real_orders': {
          const inbox = name === 'acknowledge_real_orders' ? 'realInbox' : 'simulatedInbox';
          const before = native[inbox].length;
          native[inbox] = native[inbox].filter((order) => !args.ids.includes(order?.orderId));
          return before - native[inbox].length;
        }
        default:
          throw `No native command ${name}`;
      }
    },

    storedIds() {
      return native.queueFile ? native.queueFile.jobs.map((job) => job.id) : [];
    },
  };
  native.invoke = native.invoke.bind(native);
  return native;
}

export function realOrder(orderId, fields = {}) {
  return {
    orderId,
    buyer: `Buyer ${orderId}`,
    item: `Item ${orderId}`,
    type: 'sale',
    createdAt: 1700000000000,
    ...fields,
  };
}

export function simulatedOrder(orderId, fields = {}) {
  return { orderId, buyer: `Tester ${orderId}`, item: 'Test coin', type: 'sale', createdAt: 1700000000000, ...fields };
}

export function pendingJobs(count, prefix = 'J') {
  return Array.from({ length: count }, (_, n) => ({
    id: `${prefix}${n}`,
    buyer: `Buyer ${n}`,
    item: 'Item',
    status: 'pending',
    createdAt: 1650000000000 + n,
  }));
}

export class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.failWrites = false;
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

// A ready, healthy queue on top of the fake native side, loaded from its file.
export async function readyQueue(native, createNativeQueue, initNativeQueue, storage = new MemoryStorage()) {
  const queue = createNativeQueue({ invoke: native.invoke });
  const started = await initNativeQueue(queue, { storage });
  if (!started.ok) throw new Error(started.diagnostic);
  return queue;
}

export function recordingUi() {
  const ui = {
    statuses: [],
    redraws: 0,
    get status() {
      return ui.statuses.at(-1);
    },
    setQueueStatus(text) {
      ui.statuses.push(text);
    },
    appendQueueStatus(text) {
      ui.statuses.push((ui.statuses.at(-1) ?? '') + text);
    },
    statusText() {
      return ui.statuses.at(-1) ?? '';
    },
    redraw() {
      ui.redraws += 1;
    },
    redrawQueue() {
      ui.redraws += 1;
    },
  };
  return ui;
}
