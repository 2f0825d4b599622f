// New game lines spoken by the screen reader, and whether one is at work. Orca speaks no live region of
// a WebKitGTK page, but it speaks a change of the active window's accessible name, so the shell sets the
// window's name (not its visible title) to the text given here.
import { Channel } from './channel';
import { invoke } from './invoke';

// A reader ignores a name equal to the last one: a repeat ends in a zero-width space, and the repeat of
// that again without one, so a line the game sends twice is heard twice.
export const repeatMark = '\u200B';

// The window is one, whichever tab speaks.
let lastName: string | null = null;

export function speak(text: string): void {
  if (!text) return;
  const name = text === lastName ? text + repeatMark : text;
  lastName = name;
  invoke('shell:speak', { text: name }).catch(() => {});
}

// Told now and on every change; what a reader is is the shell's to judge.
export function watchScreenReader(onChange: (seen: boolean) => void): () => void {
  const channel = new Channel<unknown>((seen) => onChange(seen === true));
  invoke('shell:watch_reader', { channel }).catch(() => {});
  return () => {
    channel.onmessage = undefined;
  };
}
