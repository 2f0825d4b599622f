// A per-call event channel: passed as a command argument, it serialises to {"__channel": id};
// the back end's messages reach `onmessage` in the order sent, and `onend` runs once after the
// last one, when the back end has released every handle of it.

type Entry = { deliver(n: number, message: string | null): void };

const open = new Map<number, Entry>();
let nextId = 1;

function dispatch(id: number, n: number, message: string | null): void {
  open.get(id)?.deliver(n, message);
}

function install(): void {
  if (typeof window !== 'undefined' && window.__braskDeliver !== dispatch) window.__braskDeliver = dispatch;
}

export class Channel<T = unknown> {
  onmessage?: (msg: T) => void;
  onend?: () => void;
  readonly id: number;
  #next = 0;
  #held = new Map<number, string | null>();

  constructor(onmessage?: (msg: T) => void) {
    this.onmessage = onmessage;
    this.id = nextId++;
    install();
    open.set(this.id, { deliver: (n, message) => this.#receive(n, message) });
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }

  // Messages may arrive out of order; each waits for its predecessors. A null message is the
  // end mark, numbered after the last message.
  #receive(n: number, message: string | null): void {
    if (n < this.#next || this.#held.has(n)) return;
    this.#held.set(n, message);
    while (this.#held.has(this.#next)) {
      const text = this.#held.get(this.#next)!;
      this.#held.delete(this.#next);
      this.#next += 1;
      if (text === null) {
        open.delete(this.id);
        this.#held.clear();
        this.onend?.();
        return;
      }
      let value: T;
      try {
        value = JSON.parse(text) as T;
      } catch {
        continue;
      }
      this.onmessage?.(value);
    }
  }
}

// For tests: how many channels still wait for their end mark.
export function openChannelCount(): number {
  return open.size;
}
