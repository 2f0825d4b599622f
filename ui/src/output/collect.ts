// When the page asks for a full collection of its heap. Rows trimmed from a scroll-back have lived long
// enough to be in the engine's old generation, which JavaScriptCore collects only on a timer of its own;
// in some starts that timer stops firing, and the trimmed rows would stay until the process ends. So once
// enough rows have left, the page asks the program's web process extension (`braskCollect`) for a full
// collection: after a quiet spell, so a flood is collected once at its end rather than at every trim, and
// at least every `longestWaitMs` while rows keep leaving. A page without the extension (a browser) asks nobody.

// About a third of a megabyte of stored rows: a collection of the page's heap costs some 10 ms.
export const collectAfterRows = 1000;
export const quietMs = 1000;
export const longestWaitMs = 10_000;

type Ask = () => void;

const askShell: Ask = () => (globalThis as { braskCollect?: () => void }).braskCollect?.();
const now = () => (typeof performance === 'object' ? performance.now() : Date.now());

export class Collector {
  #left = 0;
  // When the rows that left first came to enough.
  #since: number | null = null;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly ask: Ask = askShell) {}

  // `n` stored rows were let go.
  rowsLeft(n: number): void {
    if (n <= 0) return;
    this.#left += n;
    if (this.#left < collectAfterRows) return;
    this.#since ??= now();
    if (now() - this.#since >= longestWaitMs) return this.#run();
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(this.#run, quietMs);
  }

  dispose(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  #run = (): void => {
    this.dispose();
    this.#left = 0;
    this.#since = null;
    this.ask();
  };
}
