// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { defaultPalette } from '../blocks/defaults';
import { Modal } from '../blocks/Modal';
import { OutputView } from './OutputView';
import type { OutputRow } from './rows';

afterEach(cleanup);

// jsdom has no ResizeObserver; this one only counts what is still being watched.
let watching = 0;
class CountingResizeObserver {
  private targets = new Set<Element>();
  constructor(_callback: ResizeObserverCallback) {}
  observe(el: Element) {
    if (!this.targets.has(el)) watching++;
    this.targets.add(el);
  }
  unobserve(el: Element) {
    if (this.targets.delete(el)) watching--;
  }
  disconnect() {
    watching -= this.targets.size;
    this.targets.clear();
  }
}
globalThis.ResizeObserver = CountingResizeObserver as unknown as typeof ResizeObserver;

function countListeners(target: EventTarget) {
  const live = new Map<unknown, number>();
  const add = vi.spyOn(target, 'addEventListener');
  const remove = vi.spyOn(target, 'removeEventListener');
  return () => {
    for (const call of add.mock.calls) live.set(call[1], (live.get(call[1]) ?? 0) + 1);
    for (const call of remove.mock.calls) live.set(call[1], (live.get(call[1]) ?? 0) - 1);
    add.mockRestore();
    remove.mockRestore();
    return [...live.values()].filter((n) => n !== 0).length;
  };
}

describe('OutputView and Modal', () => {
  it('leave no listener behind after unmount', () => {
    const rows: OutputRow[] = Array.from({ length: 50 }, (_, i) => ({ key: `k${i}`, kind: 'note', text: `n${i}`, cls: 'note' }));
    // React's own document listeners come with the root; count only what the views add.
    const view = render(<></>);
    const onDocument = countListeners(document);
    const onWindow = countListeners(window);
    view.rerender(
      <>
        <OutputView rows={rows} palette={defaultPalette()} boldBright hotkey onMakeTrigger={() => {}} />
        <Modal name="probe" title="Probe" onClose={() => {}} />
      </>,
    );
    expect(watching).toBeGreaterThan(0);
    view.rerender(<></>);
    expect(watching).toBe(0);
    expect(onDocument()).toBe(0);
    expect(onWindow()).toBe(0);
  });
});
