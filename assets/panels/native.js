// The native side, as the shell injects it into the page.

export function nativeBridge() {
  const bridge = globalThis.parcelo;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

// The native commands as the workflow takes them; undefined without native
// access.
export function nativeInvoke() {
  const bridge = nativeBridge();
  return bridge ? (name, args) => bridge.invoke(name, args) : undefined;
}
