// The native side, as the shell injects it into the page.

export function nativeBridge() {
  const bridge = globalThis.parcelo;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function hasNativeCommands() {
  return nativeBridge() !== null;
}

// Runs a native command; rejects with its failure text.
export function invokeNative(name, args) {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(new Error('Native commands unavailable'));
  return bridge.invoke(name, args);
}

// The operator-visible text of a failure: native commands reject with the
// text itself, page code throws Error objects.
export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
