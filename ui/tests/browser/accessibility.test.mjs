// What a screen reader is given, read from chromium's own accessibility tree: the tab strip as a tablist the
// keyboard walks and opens, the game output as a polite log of the lines that arrive, named fields where a
// placeholder was the only label, and dialogs named by their titles.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { Session, batch } from './session-page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

// The page's accessibility tree as chromium computes it: role, name and the properties asked for of every
// node that is not ignored.
async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes
    .filter((n) => !n.ignored)
    .map((n) => ({
      role: n.role?.value,
      name: n.name?.value ?? '',
      ...Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value?.value])),
    }));
}
// The tree follows the document a frame behind: the tree once it holds what `holds` asks for, or after a while
// the tree as it is, for the assertion to show.
async function axTreeWhen(page, holds) {
  let tree;
  for (let n = 0; n < 50; n++) {
    tree = await axTree(page);
    if (holds(tree)) break;
    await page.waitForTimeout(100);
  }
  return tree;
}
const find = (nodes, role, name) => nodes.filter((n) => n.role === role && (name === undefined || n.name === name));
// The shell's tabs, not the home view's own tablist below them.
const shellTabs = (nodes) => find(nodes, 'tab').filter((n) => ['Home', 'Riverbend', 'Moor'].includes(n.name));
const focusedName = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);

const settings = {
  language: 'en', theme: 'dark', keep_command: false, no_auto_dock: false, font_family: 'monospace',
  font_size: 14, scrollback_lines: 10000, stack_cap: 100, speedwalk_cap: 300,
  palette: { ansi: [], fg: '#dddddd', bg: '#111111' }, bold_is_bright: true, log_level: 'info',
};

describe('tab strip', () => {
  it('is a tablist whose tabs the arrow keys walk and Enter or Space opens', async () => {
    const answers = { list_profiles: [{ name: 'Riverbend', theme: null, link: '' }, { name: 'Moor', theme: null, link: '' }], get_settings: settings };
    const page = await harness.open(`app:${encodeURIComponent(JSON.stringify(answers))}`);
    for (const name of ['Riverbend', 'Moor']) {
      await page.click('.tab:has-text("Home")');
      await page.click(`.world-row:has(.world-name:text-is("${name}")) button.primary`);
    }
    // A second tab on a world asks first; its dialog is named by its title.
    await page.click('.tab:has-text("Home")');
    await page.click('.world-row:has(.world-name:text-is("Moor")) button.primary');
    const dialogs = find(await axTree(page), 'dialog'); assert.equal(find(dialogs, 'dialog', 'Open a second tab on Moor?').length, 1, JSON.stringify(dialogs));
    await page.click('.modal-actions button:text-is("Cancel")');

    let tree = await axTree(page);
    // The shell's strip, and the home view's own.
    assert.equal(find(tree, 'tablist').length, 2);
    assert.deepEqual(shellTabs(tree).map((n) => [n.name, Boolean(n.selected)]), [['Home', true], ['Riverbend', false], ['Moor', false]]);
    // One stop in the tab order: the open tab.
    assert.deepEqual(await page.$$eval('.tab-strip [role=tab]', (els) => els.map((e) => e.tabIndex)), [0, -1, -1]);

    await page.focus('.tab-strip [role=tab][aria-selected=true]');
    // Arrows move the focus and wrap, Home and End jump; none of them opens a tab.
    for (const [key, focused] of [['ArrowRight', 'Riverbend'], ['ArrowRight', 'Moor'], ['ArrowRight', 'Home'], ['ArrowLeft', 'Moor'], ['Home', 'Home'], ['End', 'Moor']]) {
      await page.keyboard.press(key);
      assert.equal(await focusedName(page), focused, key);
    }
    assert.deepEqual(shellTabs(await axTree(page)).map((n) => Boolean(n.selected)), [true, false, false]);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tab.session.active:has-text("Moor")');
    await page.focus('.tab-strip [role=tab][aria-selected=true]');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press(' ');
    await page.waitForSelector('.tab.session.active:has-text("Riverbend")');
    tree = await axTree(page);
    assert.deepEqual(shellTabs(tree).map((n) => [n.name, Boolean(n.selected)]), [['Home', false], ['Riverbend', true], ['Moor', false]]);
    // Each tab keeps a close button of its own, and the rename field is named.
    assert.equal(find(tree, 'button', 'Close tab').length, 2);
    await page.dblclick('.tab.session.active');
    assert.equal(find(await axTreeWhen(page, (t) => find(t, 'textbox', 'Tab name').length), 'textbox', 'Tab name').length, 1);
    await page.keyboard.press('Escape');
    await page.close();
  });
});

describe('game output', () => {
  it('is a polite log named Game that only gains rows while following, and goes quiet while reading back', async () => {
    const s = await Session.open(harness, { viewport: { width: 1000, height: 500 } });
    const log = async () => find(await axTree(s.page), 'log', 'Game');
    assert.equal((await log()).length, 1);
    assert.equal((await log())[0].live, 'polite');
    assert.equal((await log())[0].relevant, 'additions');

    await s.deliver(batch(Array.from({ length: 200 }, (_, i) => `line ${i}`)));
    await s.page.clock.runFor(50);
    // New lines add rows to the log; the rows already there stay the same elements, so nothing already
    // read is announced again.
    await s.page.evaluate(() => {
      for (const row of document.querySelectorAll('.game-panel .row')) row.dataset.seen = 'yes';
    });
    await s.deliver(batch(['line 200', 'line 201']));
    // Rows that follow others this closely wait for the output's pace (100 ms since the last change).
    await s.page.clock.runFor(150);
    const rows = await s.page.$$eval('.game-panel .row', (els) => els.map((e) => [e.textContent, e.dataset.seen ?? '']));
    assert.deepEqual(rows.slice(-3), [['line 199', 'yes'], ['line 200', ''], ['line 201', '']]);
    assert.ok(rows.slice(0, -2).every(([, seen]) => seen === 'yes'));

    // Reading back: rows drawn as the view scrolls up are not news.
    await s.page.$eval('.game-panel .output-scroll', (el) => { el.scrollTop = 0; el.dispatchEvent(new Event('scroll')); });
    await s.page.clock.runFor(50);
    await s.page.waitForSelector('.jump-bottom');
    assert.equal((await log())[0].live, undefined);
    await s.page.click('.jump-bottom');
    await s.page.clock.runFor(50);
    await s.page.waitForFunction(() => document.querySelector('.game-panel .output-scroll').getAttribute('aria-live') === 'polite');
    assert.equal((await log())[0].live, 'polite');

    // The find field is named.
    await s.page.click('.game-panel .output-scroll');
    await s.page.keyboard.press('Control+f');
    await s.page.waitForSelector('.find-bar input');
    assert.equal(find(await axTreeWhen(s.page, (t) => find(t, 'textbox', 'Find in this window').length), 'textbox', 'Find in this window').length, 1);
    await s.close();
  });
});

describe('game output from the keyboard', () => {
  const scroller = '.game-panel .output-scroll';
  const field = '.game-panel input.command-line';
  const scrollTop = (s) => s.page.$eval(scroller, (el) => el.scrollTop);
  const atBottom = (s) => s.page.$eval(scroller, (el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2);
  // Key scrolling may animate: the position once it has moved from `from` the way asked and come to rest.
  const movedFrom = async (s, from, sign) => {
    await s.page.waitForFunction(([sel, f, d]) => Math.sign(document.querySelector(sel).scrollTop - f) === d, [scroller, from, sign]);
    for (let last = null, now = await scrollTop(s); now !== last; last = now, now = await scrollTop(s)) {
      await s.page.clock.runFor(50);
      await s.page.waitForTimeout(150);
    }
    return scrollTop(s);
  };
  const open = async (worlds) => {
    const s = await Session.open(harness, { viewport: { width: 1000, height: 500 }, ...(worlds ? { worlds } : {}) });
    await s.deliver(batch(Array.from({ length: 300 }, (_, i) => `line ${i}`)));
    await s.frame();
    assert.ok(await atBottom(s));
    return s;
  };

  it('is a Tab stop whose arrows and page keys scroll it, leaving the bottom as the wheel does', async () => {
    const s = await open();
    assert.ok(find(await axTree(s.page), 'log', 'Game')[0].focusable);
    await s.page.focus(field);
    // Tab walks (backwards from the command line) to the output before it leaves the game panel.
    let reached = false;
    for (let n = 0; n < 10 && !reached; n++) {
      await s.page.keyboard.press('Shift+Tab');
      reached = await s.page.evaluate((sel) => document.activeElement === document.querySelector(sel), scroller);
    }
    assert.ok(reached, 'Tab never reached the output');

    const bottom = await scrollTop(s);
    await s.page.keyboard.press('PageUp');
    const paged = await movedFrom(s, bottom, -1);
    // A page is most of the view, not a line.
    const view = await s.page.$eval(scroller, (el) => el.clientHeight);
    assert.ok(bottom - paged > view / 2, `${bottom} -> ${paged}`);
    await s.page.waitForSelector('.jump-bottom');
    assert.equal(find(await axTree(s.page), 'log', 'Game')[0].live, undefined);
    // Still focused there, the arrows move it a little; typed keys still go to the command line.
    await s.page.keyboard.press('ArrowDown');
    const down = await movedFrom(s, paged, 1);
    assert.ok(down - paged < view / 2);
    assert.ok(await s.page.evaluate((sel) => document.activeElement === document.querySelector(sel), scroller));
    await s.close();
  });

  it('pages from the command line, which keeps its text, unless a key macro claims the key', async () => {
    const s = await open();
    await s.page.fill(field, 'look north');
    const bottom = await scrollTop(s);
    await s.page.press(field, 'PageUp');
    const up = await movedFrom(s, bottom, -1);
    const view = await s.page.$eval(scroller, (el) => el.clientHeight);
    assert.ok(bottom - up > view / 2, `${bottom} -> ${up}`);
    await s.page.waitForSelector('.jump-bottom');
    await s.page.press(field, 'Shift+PageUp');
    const further = await movedFrom(s, up, -1);
    assert.equal(await s.page.inputValue(field), 'look north');
    assert.ok(await s.page.evaluate((sel) => document.activeElement === document.querySelector(sel), field));
    // Paged back down to the bottom, it follows again.
    for (let n = 0; n < 4; n++) await s.page.press(field, 'PageDown');
    await movedFrom(s, further, 1);
    await s.page.waitForFunction((sel) => { const el = document.querySelector(sel); return el.scrollHeight - el.scrollTop - el.clientHeight < 2; }, scroller);
    await s.page.clock.runFor(50);
    await s.page.waitForSelector('.jump-bottom', { state: 'detached' });
    await s.deliver(batch(['line 300']));
    await s.frame();
    assert.ok(await atBottom(s));
    assert.equal(await s.page.inputValue(field), 'look north');
    await s.close();

    const bound = await open([{ name: 'W', host: 'mud.test', port: 4000, macros: [{ key: 'PageUp', enabled: true }] }]);
    const before = await scrollTop(bound);
    await bound.page.press(field, 'PageUp');
    await bound.page.clock.runFor(50);
    assert.deepEqual(await bound.calls('fire_macro'), [{ sid: 1, key: 'PageUp' }]);
    assert.equal(await scrollTop(bound), before);
    assert.equal(await bound.page.$('.jump-bottom'), null);
    await bound.close();
  });
});

describe('named fields', () => {
  const openRules = async (view, world, answers = {}) => {
    const page = await harness.open('rules');
    await page.evaluate((a) => Object.assign(window.__answers, a), answers);
    await page.evaluate(([v, w]) => window.__mountRules({}, { view: v, worlds: [{ name: 'W', host: 'mud.test', port: 4000, ...w }] }), [view, world]);
    await page.waitForSelector('.modal-body input');
    return page;
  };

  it('names the variable, pane and area fields, and each dialog by its title', async () => {
    const cases = [
      ['vars', { variables: [{ name: 'hp', value: '90' }, { name: '', value: '' }] }, { get_vars: [] }, 'Variables — W',
        [['textbox', 'Variable name'], ['textbox', 'Value of hp'], ['textbox', 'Variable value']]],
      ['panes', { panes: [{ id: 'p', name: 'Chat', timestamps: false, scrollback: 0 }] }, {}, 'Output panes — W', [['textbox', 'Pane name']]],
    ];
    for (const [view, world, answers, title, fields] of cases) {
      const page = await openRules(view, world, answers);
      const tree = await axTreeWhen(page, (t) => fields.every(([role, name]) => find(t, role, name).length));
      assert.equal(find(tree, 'dialog', title).length, 1, `${view}: ${JSON.stringify(find(tree, 'dialog'))}`);
      for (const [role, name] of fields) assert.ok(find(tree, role, name).length >= 1, `${view}: ${role} ${name} in ${JSON.stringify(tree.filter((n) => n.role === 'textbox' || n.role === 'spinbutton'))}`);
      // No text field is left without a name.
      assert.deepEqual(find(tree, 'textbox').filter((n) => !n.name), [], view);
      await page.close();
    }

    const page = await harness.open('map');
    const room = { id: 'a', name: 'Gate', environment: '', desc: '', area: 'A', x: 0, y: 0, z: 0 };
    await page.evaluate((f) => window.__map.set(f), { graph: { rooms: { a: room }, edges: [] }, currentId: 'a', currentArea: 'A', viewArea: 'A', knownAreas: ['A'] });
    await page.click('.map-new-area');
    const named = (t) => [...find(t, 'combobox', 'Area name'), ...find(t, 'textbox', 'Area name')];
    assert.equal(named(await axTreeWhen(page, (t) => named(t).length)).length, 1);
    await page.close();
  });
});

describe('dialogs and the focus', () => {
  // Where the focus is: the dialog it is in (by title) and the control's name.
  const focusAt = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      const dialog = el?.closest('[role=dialog]');
      const title = dialog ? document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent : null;
      const name = el?.getAttribute('aria-label') || el?.getAttribute('placeholder') || el?.textContent?.trim() || el?.tagName;
      return { dialog: title ?? null, name, tag: el?.tagName };
    });
  const tabStops = (page) =>
    page.$$eval('[role=dialog] :is(a[href], button, input, select, textarea, [contenteditable=true], [tabindex])', (els) =>
      els.filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0).length);

  it('a dialog opened by keyboard takes the focus, keeps Tab inside and gives it back when it closes', async () => {
    const flee = { id: 't1', name: 'Flee', group: '', pattern: '^You flee', enabled: true, case_sensitive: false, match_type: 'regex',
      priority: 100, stop: false, delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'gag' } };
    const w = { name: 'W', host: 'mud.test', port: 4000, triggers: [flee], variables: [{ name: 'hp', value: '90' }],
      panes: [{ id: 'p', name: 'Chat', timestamps: false, scrollback: 0 }] };
    const s = await Session.open(harness, { worlds: [w], answers: { get_vars: [], list_profiles: [w] } });
    const { page } = s;
    const settle = () => page.clock.runFor(50);
    const press = async (key) => {
      await page.keyboard.press(key);
      await settle();
    };
    // Page time stands still: a dialog loaded on first use shows once some has passed and its code has
    // arrived, which a starved machine can take many seconds over. The wall clock only ends a hang.
    const shown = (selector) => page.locator(selector).first().isVisible();
    const until = async (selector, present = true) => {
      for (const end = Date.now() + 60_000; (await shown(selector)) !== present && Date.now() < end; ) {
        await page.clock.runFor(100);
        await page.waitForTimeout(20);
      }
      assert.equal(await shown(selector), present, selector);
      await settle();
    };
    const cases = [
      ['Triggers', 'Triggers — W', 'Search by name, group, or action...', 'Done'],
      ['Variables', 'Variables — W', null, 'Cancel'],
      ['Output panes', 'Output panes — W', 'Pane name', 'Cancel'],
    ];
    for (const [button, title, first, close] of cases) {
      await (await s.button(button)).focus();
      await press('Enter');
      await until('[role=dialog] .modal-body input');
      const opened = await focusAt(page);
      assert.equal(opened.dialog, title, `${button}: ${JSON.stringify(opened)}`);
      if (first) assert.equal(opened.name, first, button);
      // A walk round the dialog never leaves it: as many presses as it has stops bring the focus back.
      const stops = await tabStops(page);
      assert.ok(stops > 1, `${button}: ${stops} stops`);
      // A dialog whose fields arrive after it opened holds the focus on its title; Tab goes on from there.
      if (opened.tag === 'H2') await press('Tab');
      const start = await focusAt(page);
      for (let i = 0; i < stops; i++) {
        await press('Tab');
        assert.equal((await focusAt(page)).dialog, title, `${button}: Tab ${i + 1}`);
      }
      assert.deepEqual(await focusAt(page), start, `${button}: round trip`);
      await press('Shift+Tab');
      await press('Tab');
      assert.deepEqual(await focusAt(page), start, `${button}: Shift+Tab and back`);
      // Closed by keyboard, the dialog hands the focus back to its toolbar button.
      await page.locator(`[role=dialog] .modal-actions button:text-is("${close}")`).focus();
      await press('Enter');
      await until('[role=dialog]', false);
      assert.deepEqual(await focusAt(page), { dialog: null, name: button, tag: 'BUTTON' }, button);
    }

    // A form that takes the list's place, saved, and the list closed: the focus is back on the toolbar.
    await (await s.button('Triggers')).focus();
    await press('Enter');
    await until('.rule-row[data-id="t1"]');
    await page.locator('.rule-row[data-id="t1"] .rule-edit').focus();
    await press('Enter');
    assert.equal((await focusAt(page)).dialog, 'Edit trigger');
    await page.locator('[role=dialog] button:text-is("Save")').focus();
    await press('Enter');
    await until('.rule-list');
    assert.equal((await focusAt(page)).dialog, 'Triggers — W');
    await page.locator('[role=dialog] button:text-is("Done")').focus();
    await press('Enter');
    assert.deepEqual(await focusAt(page), { dialog: null, name: 'Triggers', tag: 'BUTTON' });

    // Disconnect takes its button away: the focus goes to the one that stands in its place.
    await (await s.button('Disconnect')).focus();
    await press('Enter');
    assert.deepEqual(await focusAt(page), { dialog: null, name: 'Reconnect', tag: 'BUTTON' });
    await s.close();
  });

  it('the shell\'s Settings and bug report take the focus and give it back to their buttons', async () => {
    const answers = { list_profiles: [], get_settings: settings, read_log_tail: '' };
    const page = await harness.open(`app:${encodeURIComponent(JSON.stringify(answers))}`);
    for (const [button, title, close] of [['Settings', 'Settings', 'Cancel'], ['Report a Bug', 'Report a Bug', 'Cancel']]) {
      await page.focus(`.tab-bar [aria-label="${button}"]`);
      await page.keyboard.press('Enter');
      await page.waitForSelector('[role=dialog]');
      await page.waitForFunction(() => document.activeElement?.closest('[role=dialog]'));
      assert.equal((await focusAt(page)).dialog, title, button);
      await page.locator(`[role=dialog] .modal-actions button:text-is("${close}")`).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      assert.deepEqual(await focusAt(page), { dialog: null, name: button, tag: 'BUTTON' }, button);
    }
    await page.close();
  });
});
