// A per-call event channel: passed as a command argument, it serialises to {"__channel": id};
// the back end's messages reach `onmessage` in the order sent, and `onend` runs once after the
// last one, when the back end has released every handle of it.

type Entry = { deliver(n: number, message: unknown, end: boolean): void };

const open = new Map<number, Entry>();
let nextId = 1;

// The shell hands over everything it had waiting in one JSON text: [id, n, message] for a message
// and [id, n] for a channel's end mark, in the order sent.
function dispatch(text: string): void {
  let deliveries: unknown;
  try {
    deliveries = JSON.parse(text);
  } catch {
    return;
  }
  if (!Array.isArray(deliveries)) return;
  for (const d of deliveries) {
    if (!Array.isArray(d) || typeof d[0] !== 'number' || typeof d[1] !== 'number') continue;
    open.get(d[0])?.deliver(d[1], d[2], d.length < 3);
  }
}

function install(): void {
  if (typeof window !== 'undefined' && window.__braskDeliver !== dispatch) window.__braskDeliver = dispatch;
}

const endMark = Symbol('end');

export class Channel<T = unknown> {
  onmessage?: (msg: T) => void;
  onend?: () => void;
  readonly id: number;
  #next = 0;
  #held = new Map<number, unknown>();

  constructor(onmessage?: (msg: T) => void) {
    this.onmessage = onmessage;
    this.id = nextId++;
    install();
    open.set(this.id, { deliver: (n, message, end) => this.#receive(n, end ? endMark : message) });
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }

  // Messages may arrive out of order; each waits for its predecessors. The end mark is numbered
  // after the last message.
  #receive(n: number, message: unknown): void {
    if (n < this.#next || this.#held.has(n)) return;
    this.#held.set(n, message);
    while (this.#held.has(this.#next)) {
      const value = this.#held.get(this.#next);
      this.#held.delete(this.#next);
      this.#next += 1;
      if (value === endMark) {
        open.delete(this.id);
        this.#held.clear();
        this.onend?.();
        return;
      }
      this.onmessage?.(value as T);
    }
  }
}

// For tests: how many channels still wait for their end mark.
export function openChannelCount(): number {
  return open.size;
}
