// The command line of the real session view, and the route walker against a room feed the test sets.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { Session, world } from './session-page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const field = '.command-line';
const typeLine = async (s, text) => {
  await s.page.fill(field, text);
  await s.page.press(field, 'Enter');
};
const sends = async (s) => (await s.calls('send')).map((a) => a.text);
const value = (s) => s.page.inputValue(field);

describe('command line', () => {
  // Each case types lines, then presses keys; it checks what was sent, the "sent" notes and the field.
  const cases = [
    { title: 'Enter on an empty field sends an empty line with a blank note', lines: [''], keys: ['ArrowUp'], sent: [''], notes: [' '], field: '' },
    { title: 'a repeated line is one history entry', lines: ['look', 'look'], keys: ['ArrowUp', 'ArrowUp'], sent: ['look', 'look'], notes: ['look', 'look'], field: 'look' },
    { title: 'look, north, look are three entries', lines: ['look', 'north', 'look'], keys: ['ArrowUp', 'ArrowUp', 'ArrowUp'], field: 'look' },
    { title: 'ArrowUp twice shows the second-last line', lines: ['a', 'b'], keys: ['ArrowUp', 'ArrowUp'], field: 'a' },
    { title: 'ArrowDown from the newest entry empties the field', lines: ['a', 'b'], keys: ['ArrowUp', 'ArrowDown'], field: '' },
    { title: 'ArrowDown while not browsing does nothing', lines: ['a'], fill: 'draft', keys: ['ArrowDown'], field: 'draft' },
    { title: 'the line goes as typed, blanks and all', lines: ['  say hi  '], sent: ['  say hi  '], notes: ['  say hi  '], field: '' },
    {
      title: 'with echo off the password is sent and nothing of it kept',
      echoOff: true, lines: ['hunter2'], keys: ['ArrowUp'], sent: ['hunter2'], notes: [], field: '', type: 'password',
    },
    { title: 'keep_command leaves the line selected', settings: { keep_command: true }, lines: ['kill rat'], sent: ['kill rat'], field: 'kill rat', selected: [0, 8] },
    { title: 'keep_command still empties after an empty line', settings: { keep_command: true }, lines: [''], field: '' },
    {
      title: 'with echo off a macro key types into the password',
      echoOff: true, macros: true, lines: [], fill: 'ab', keys: ['F5'], field: 'ab', macroCalls: 0,
    },
  ];
  for (const c of cases) {
    it(c.title, async () => {
      const worlds = [world(c.macros ? { macros: [{ key: 'F5', enabled: true }] } : {})];
      const s = await Session.open(harness, { worlds, settings: c.settings });
      if (c.echoOff) await s.deliver({ kind: 'echo', off: true });
      for (const text of c.lines) await typeLine(s, text);
      if (c.fill !== undefined) await s.page.fill(field, c.fill);
      for (const key of c.keys ?? []) await s.page.press(field, key);
      await s.page.clock.runFor(50);
      if (c.sent) assert.deepEqual(await sends(s), c.sent);
      if (c.notes) assert.deepEqual(await s.notes('sent'), c.notes);
      assert.equal(await value(s), c.field);
      if (c.type) assert.equal(await s.page.getAttribute(field, 'type'), c.type);
      if (c.selected) {
        assert.deepEqual(await s.page.$eval(field, (el) => [el.selectionStart, el.selectionEnd]), c.selected);
      }
      if (c.macroCalls !== undefined) assert.equal((await s.calls('fire_macro')).length, c.macroCalls);
      await s.close();
    });
  }

  it('keeps the last 200 of 201 lines', async () => {
    const s = await Session.open(harness);
    await s.page.evaluate(() => {
      // Typing 201 lines through the keyboard is slow; the field's own handler still does the work.
      const input = document.querySelector('.command-line');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      for (let i = 0; i < 201; i++) {
        setValue.call(input, `line ${i}`);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
      }
    });
    for (let i = 0; i < 202; i++) await s.page.press(field, 'ArrowUp');
    assert.equal(await value(s), 'line 1');
    await s.close();
  });

  it('a bound key fires its macro instead of typing', async () => {
    const worlds = [world({ macros: [{ key: 'Ctrl+KeyK', enabled: true }, { key: 'F6', enabled: false }] })];
    const s = await Session.open(harness, { worlds });
    await s.page.fill(field, 'ab');
    await s.page.press(field, 'Control+k');
    await s.page.press(field, 'F6');
    await s.page.clock.runFor(10);
    assert.deepEqual(await s.calls('fire_macro'), [{ sid: 1, key: 'Ctrl+KeyK' }]);
    assert.equal(await value(s), 'ab');
    await s.close();
  });

  it('a failed send adds its error after the sent note', async () => {
    const s = await Session.open(harness, { errors: { send: 'Not connected.' } });
    await typeLine(s, 'look');
    await s.page.clock.runFor(10);
    assert.deepEqual((await s.notes()).slice(-2), ['look', 'Not connected.']);
    await s.close();
  });

  it('typing anywhere goes to the command line, but not while a dialog is open', async () => {
    const s = await Session.open(harness);
    await s.page.locator('.session-label').click();
    await s.page.evaluate(() => document.activeElement?.blur());
    await s.page.keyboard.type('hi');
    assert.equal(await value(s), 'hi');
    await s.page.evaluate(() => {
      document.activeElement?.blur();
      const overlay = document.createElement('div');
      overlay.className = 'overlay';
      document.body.append(overlay);
    });
    await s.page.keyboard.type('x');
    assert.equal(await value(s), 'hi');
    await s.close();
  });

  it('the field is disabled while not connected', async () => {
    const s = await Session.open(harness);
    await s.deliver({ kind: 'closed', text: 'Disconnected.' });
    assert.equal(await s.page.isDisabled(field), true);
    await s.close();
  });
});

describe('route walker', () => {
  const open = async () => {
    const page = await harness.open('walk', undefined, { clock: true });
    const steps = [
      { dir: 'n', area: 'town', id: '2' },
      { dir: 'e', area: 'town', id: '3' },
      { dir: 'e', area: 'town', id: '4' },
    ];
    const setRoom = (id) => page.evaluate((r) => (window.__walk.room = { currentId: r, currentArea: 'town' }), id);
    const walk = () => page.evaluate(() => window.__walk);
    return { page, steps, setRoom, walk };
  };

  it('sends each step only after the map reports the room before, 100 ms or more apart', async () => {
    const { page, steps, setRoom, walk } = await open();
    await setRoom('1');
    await page.evaluate((st) => window.__walk.start(st), steps);
    for (const room of ['2', '3', '4']) {
      await page.clock.runFor(350);
      await setRoom(room);
    }
    await page.clock.runFor(1000);
    const { sent, notes } = await walk();
    assert.deepEqual(sent.map((s) => s.text), ['n', 'e', 'e']);
    for (let i = 1; i < sent.length; i++) assert.ok(sent[i].at - sent[i - 1].at >= 100);
    assert.deepEqual(notes, steps.map((s) => ({ text: s.dir, cls: 'sent' })));
    await page.close();
  });

  it('stops and forgets the exit when a step lands in a third room', async () => {
    const { page, steps, setRoom, walk } = await open();
    await setRoom('1');
    await page.evaluate((st) => window.__walk.start(st), steps);
    await page.clock.runFor(150);
    await setRoom('2');
    await page.clock.runFor(150);
    await setRoom('9');
    await page.clock.runFor(1000);
    const { sent, notes, forgets } = await walk();
    assert.deepEqual(sent.map((s) => s.text), ['n', 'e']);
    assert.equal(notes.at(-1).cls, 'walk');
    assert.match(notes.at(-1).text, /^Walk stopped: going e did not land where the map said/);
    assert.deepEqual(forgets, [['town', '2', 'e']]);
    await page.close();
  });

  it('stalls after 5000 ms without a room change', async () => {
    const { page, steps, setRoom, walk } = await open();
    await setRoom('1');
    await page.evaluate((st) => window.__walk.start(st), steps);
    await page.clock.runFor(4900);
    assert.equal((await walk()).notes.length, 1);
    await page.clock.runFor(300);
    const { sent, notes } = await walk();
    assert.deepEqual(sent.map((s) => s.text), ['n']);
    assert.deepEqual(notes.at(-1), { text: 'Walk stopped: no answer after going n.', cls: 'walk' });
    await page.close();
  });

  const ignored = [
    ['a route of 201 steps', '1', Array.from({ length: 201 }, (_, i) => ({ dir: 'n', area: 'a', id: String(i + 2) }))],
    ['an empty route', '1', []],
    ['any route while no room is known', null, [{ dir: 'n', area: 'a', id: '2' }]],
  ];
  for (const [title, room, route] of ignored) {
    it(`ignores ${title}`, async () => {
      const { page, setRoom, walk } = await open();
      await setRoom(room);
      await page.evaluate((st) => window.__walk.start(st), route);
      await page.clock.runFor(6000);
      assert.deepEqual((await walk()).sent, []);
      await page.close();
    });
  }
});
