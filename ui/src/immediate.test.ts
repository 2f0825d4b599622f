// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { installImmediate } from './immediate';

// A frame's window has no setImmediate of its own (jsdom's top window is given Node's).
const frame = document.createElement('iframe');
document.body.append(frame);
const win = frame.contentWindow as Window & typeof globalThis;
installImmediate(win);
const immediate = (run: () => void) => win.setImmediate!(run);
const settled = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('the page setImmediate', () => {
  it('runs each callback once, in the order set, in a later task', async () => {
    const seen: string[] = [];
    immediate(() => seen.push('a'));
    immediate(() => {
      seen.push('b');
      immediate(() => seen.push('d'));
    });
    immediate(() => seen.push('c'));
    await Promise.resolve();
    expect(seen).toEqual([]);
    for (let i = 0; i < 10 && seen.length < 4; i++) await settled();
    expect(seen).toEqual(['a', 'b', 'c', 'd']);
  });

  it('a callback that throws leaves the next to run', async () => {
    const seen: string[] = [];
    const errors: unknown[] = [];
    const onError = (event: ErrorEvent) => {
      errors.push(event.error);
      event.preventDefault();
    };
    win.addEventListener('error', onError);
    immediate(() => {
      throw new Error('boom');
    });
    immediate(() => seen.push('after'));
    for (let i = 0; i < 10 && !seen.length; i++) await settled();
    win.removeEventListener('error', onError);
    expect(seen).toEqual(['after']);
    expect(errors).toHaveLength(1);
  });

  it('leaves other messages to their listeners and keeps its own from them', async () => {
    const heard: unknown[] = [];
    const listen = (event: MessageEvent) => heard.push(event.data);
    win.addEventListener('message', listen);
    let ran = false;
    immediate(() => {
      ran = true;
    });
    win.postMessage('from a panel', '*');
    for (let i = 0; i < 10 && !(ran && heard.length); i++) await settled();
    win.removeEventListener('message', listen);
    expect(ran).toBe(true);
    expect(heard).toEqual(['from a panel']);
  });
});
