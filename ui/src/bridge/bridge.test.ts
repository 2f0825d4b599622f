// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { Channel, openChannelCount } from './channel';
import { confirm } from './dialogs';
import { invoke, noBridge } from './invoke';

type Sent = { name: string; args: string };
let sent: Sent[];
let answer: (name: string, args: string) => Promise<unknown>;

beforeEach(() => {
  sent = [];
  answer = async () => '{"ok":null}';
  Object.defineProperty(window, '__braskBridge', {
    configurable: true,
    value: {
      automation: false,
      call: (name: string, args: string) => {
        sent.push({ name, args });
        return answer(name, args);
      },
    },
  });
});

afterEach(() => {
  delete (window as { __braskBridge?: unknown }).__braskBridge;
});

describe('invoke', () => {
  test('resolves with the parsed result', async () => {
    answer = async () => '{"ok":{"language":"de","caps":[1,2]}}';
    await expect(invoke('get_settings')).resolves.toEqual({ language: 'de', caps: [1, 2] });
    expect(sent).toEqual([{ name: 'get_settings', args: '{}' }]);
  });

  test.each([
    ['an error answer', async () => '{"err":"Command nope not found"}', 'Command nope not found'],
    ['a refused call', async () => Promise.reject(new Error('refused')), 'refused'],
    ['an unreadable answer', async () => 'not json', 'The back end gave an unreadable answer to x.'],
  ])('rejects with the text of %s', async (_, reply, text) => {
    answer = reply;
    await expect(invoke('x')).rejects.toBe(text);
  });

  test('rejects when the page has no bridge', async () => {
    delete (window as { __braskBridge?: unknown }).__braskBridge;
    await expect(invoke('get_settings')).rejects.toBe(noBridge);
  });

  test('passes a channel as its id', async () => {
    const ch = new Channel();
    await invoke('connect', { sid: 1, onEvent: ch });
    expect(JSON.parse(sent[0].args)).toEqual({ sid: 1, onEvent: { __channel: ch.id } });
  });
});

describe('Channel', () => {
  // One delivery as the shell makes it; a null message stands for the end mark.
  function deliver(ch: { id: number }, n: number, message: unknown) {
    window.__braskDeliver!(JSON.stringify([message === null ? [ch.id, n] : [ch.id, n, message]]));
  }

  test('hands messages over in order and ends after the last', () => {
    const got: unknown[] = [];
    const ch = new Channel<{ n: number }>((m) => got.push(m.n));
    ch.onend = () => got.push('end');
    const before = openChannelCount();
    // The end mark and later messages arrive before earlier ones.
    deliver(ch, 3, null);
    deliver(ch, 1, { n: 1 });
    deliver(ch, 2, { n: 2 });
    expect(got).toEqual([]);
    deliver(ch, 0, { n: 0 });
    expect(got).toEqual([0, 1, 2, 'end']);
    expect(openChannelCount()).toBe(before - 1);
    deliver(ch, 4, { n: 4 });
    expect(got).toEqual([0, 1, 2, 'end']);
  });

  test('ignores a repeated number and keeps channels apart', () => {
    const a: number[] = [];
    const b: number[] = [];
    const ca = new Channel<number>((m) => a.push(m));
    const cb = new Channel<number>((m) => b.push(m));
    deliver(ca, 0, 10);
    deliver(ca, 0, 99);
    deliver(cb, 0, 20);
    deliver(ca, 1, 11);
    expect(a).toEqual([10, 11]);
    expect(b).toEqual([20]);
    expect(ca.id).not.toBe(cb.id);
  });

  test('takes many channels\' messages from one delivery, in order, a null message included', () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const ca = new Channel((m) => a.push(m));
    const cb = new Channel((m) => b.push(m));
    cb.onend = () => b.push('end');
    window.__braskDeliver!(JSON.stringify([[ca.id, 0, { kind: 'batch' }], [cb.id, 0, null], [ca.id, 1, [1, 2]], [cb.id, 1]]));
    expect(a).toEqual([{ kind: 'batch' }, [1, 2]]);
    expect(b).toEqual([null, 'end']);
    // A text the page cannot read changes nothing.
    window.__braskDeliver!('[[');
    expect(a).toHaveLength(2);
  });
});

describe('dialogs', () => {
  test.each([
    ['"Ok"', true],
    ['"Cancel"', false],
  ])('confirm answers %s as %s', async (reply, expected) => {
    answer = async () => `{"ok":${reply}}`;
    await expect(confirm('Close?')).resolves.toBe(expected);
    expect(sent[0].name).toBe('plugin:dialog|message');
    expect(JSON.parse(sent[0].args)).toEqual({ message: 'Close?', buttons: 'okCancel' });
  });
});
