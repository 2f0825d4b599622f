// React's scheduler runs its work in tasks that it posts through a MessageChannel when the page has no
// setImmediate. In WebKit every post to a message port goes through the network process, a few IPC
// messages each way, and that was most of what the network process did per arriving line. A message the
// window posts to itself stays in the web process, so the page gets a setImmediate built on that before
// React loads (this module is imported first).
declare global {
  interface Window {
    setImmediate?: (run: () => void) => number;
  }
}

const tag = 'brask:immediate';

export function installImmediate(target: Window = window): void {
  if (typeof target.setImmediate === 'function') return;
  const queue: (() => void)[] = [];
  target.addEventListener('message', (event) => {
    // A frame's message names the frame as its source (jsdom names none).
    if (event.data !== tag || (event.source !== target && event.source !== null)) return;
    event.stopImmediatePropagation();
    // One callback per message, as each was posted, so a callback that throws leaves the others to theirs.
    queue.shift()?.();
  });
  let id = 0;
  target.setImmediate = (run) => {
    queue.push(run);
    target.postMessage(tag, '*');
    return ++id;
  };
}

if (typeof window !== 'undefined') installImmediate();
