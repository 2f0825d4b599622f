// The window as a player reads it, in every theme and arrangement, with map, vitals and a plugin panel on
// the right at 1280 x 800: native controls and the output's notes read at 4.5:1 (as drawn, not only as
// styled), closing find at the bottom follows again, and moving one panel to another edge leaves the
// edge that was there as wide as it was, also after a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { speaksGmcp } from './fixture.mjs';
import { Game } from './game.mjs';
import { approveAll, chooseTheme, clickText, enter, openPluginPanel, openWorld, reloadPage, waitForText } from './page_actions.mjs';

const themes = ['dark', 'midnight', 'light', 'contrast'];
const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;
const fillers = Array.from({ length: 80 }, (_, i) => ({ line: `Filler line ${i}.` }));
const script = {
  steps: [
    ...speaksGmcp,
    { line: 'Welcome.' },
    ...fillers,
    { line: 'The north gate is shut.' },
    { expect: 'look', within_ms: 600000 },
    { line: 'You see an iron lamp.' },
    { expect: 'never sent', within_ms: 600000 },
  ],
};

const home = makeHome();
let app;
let game;

async function openSession() {
  await openWorld(app, 'Read');
  await app.waitFor(() => app.execute(`return document.querySelectorAll('.edge-stack[data-edge="right"] > .stack-section').length >= 2`));
}

before(async () => {
  const dir = join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', 'look');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'plugin.json'), JSON.stringify({ id: 'look', name: 'look', version: '1.0', author: 'Test', panel: { title: 'Look', html: 'panel.html', js: 'panel.js' } }));
  writeFileSync(join(dir, 'panel.html'), '<p style="color: var(--brask-text-bright)">Panel text</p>');
  writeFileSync(join(dir, 'panel.js'), '');
  game = await Game.start(script);
  app = await App.start(home);
  await app.setTimeouts(60_000);
  await app.setWindowRect({ width: 1280, height: 800 });
  assert.deepEqual(await approveAll(app, { name: 'Read', host: '127.0.0.1', port: game.port }), { ok: null });
  await reloadPage(app);
  await openSession();
  await openPluginPanel(app, 'Look', 'look');
  await app.waitFor(() => app.execute(`return document.querySelectorAll('.edge-stack[data-edge="right"] > .stack-section').length === 3`));
});

after(async () => {
  await app?.stop();
  game?.stop();
  home.remove();
});

// Colours as [r, g, b] from "rgb(…)", "rgba(…)" or "#rrggbb".
function rgb(text) {
  if (text.startsWith('#')) return [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
  return text.match(/[\d.]+/g).slice(0, 3).map(Number);
}
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = rgb(c).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// The colour drawn most along one row of pixels inside an element's box, clear of its border and of the
// text in its middle: what the engine painted there, whatever the style sheet asked for.
function drawnBox(png, box) {
  const x = Math.round(box.left + 3);
  const y = Math.round(box.top + 2);
  const width = Math.max(1, Math.round(box.width - 6));
  const out = execFileSync('convert', ['png:-', '-crop', `${width}x1+${x}+${y}`, '-depth', '8', 'txt:-'], { input: png }).toString();
  const counts = new Map();
  for (const [, hex] of out.matchAll(/#([0-9A-Fa-f]{6})/g)) counts.set(hex, (counts.get(hex) ?? 0) + 1);
  const [best] = [...counts].sort((a, b) => b[1] - a[1]);
  return `#${best[0].toLowerCase()}`;
}

// What a control says and what it sits on: its text colour, its own or its nearest painted ancestor's
// background, and its box.
const looks = (selector) =>
  app.execute(
    `const el = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
     if (!el) return null;
     let bg = 'rgba(0, 0, 0, 0)';
     for (let e = el; e && /rgba\\(.*, 0\\)$|transparent/.test(bg); e = e.parentElement) bg = getComputedStyle(e).backgroundColor;
     const r = el.getBoundingClientRect();
     return { color: getComputedStyle(el).color, bg, box: { left: r.left, top: r.top, width: r.width, height: r.height } };`,
    [selector],
  );


const tool = (label) => app.execute(`document.querySelector('${view} [aria-label="' + arguments[0] + '"]').click()`, [label]);
const shot = async () => {
  await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  return app.screenshot();
};

// A native control reads when its text does on its styled background and on what the engine drew.
async function assertReads(what, selector) {
  const seen = await looks(selector);
  assert.ok(seen, `${what}: not found`);
  const drawn = drawnBox(await shot(), seen.box);
  const styled = contrast(seen.color, seen.bg);
  const painted = contrast(seen.color, drawn);
  assert.ok(styled >= 4.5 && painted >= 4.5, `${what}: ${seen.color} on ${seen.bg} (${styled.toFixed(2)}:1), drawn on ${drawn} (${painted.toFixed(2)}:1)`);
  return { styled, painted };
}

test('closing find at the bottom follows again: the next answer shows and no "new lines" button', async () => {
  await app.waitFor(() => app.execute(`return [...document.querySelectorAll('${view} .game-output .row')].some((r) => r.textContent === 'The north gate is shut.') && !document.querySelector(arguments[0]).disabled`, [field]));
  await app.execute('document.querySelector(arguments[0]).focus()', [field]);
  await app.pressKeys(['\uE009', 'f']);
  await app.waitFor(() => app.execute(`return document.activeElement?.closest('.find-bar') !== null && !!document.activeElement.closest('.find-bar')`));
  await app.typeKeys('gate');
  await waitForText(app, `${view} .find-status`, '1 of 1');
  await app.pressKeys(['\uE00C']);
  await app.waitFor(() => app.execute(`return !document.querySelector('${view} .find-bar')`));
  await app.sendKeys(field, 'look\uE007');
  const answer = () =>
    app.execute(
      `const scroll = document.querySelector('${view} .game-output .output-scroll');
       const row = [...scroll.querySelectorAll('.row')].find((r) => r.textContent === 'You see an iron lamp.');
       if (!row) return null;
       return { inView: row.getBoundingClientRect().bottom <= scroll.getBoundingClientRect().bottom + 1,
                button: document.querySelector('${view} .jump-bottom')?.textContent ?? null };`,
    );
  await app.waitFor(async () => (await answer()) !== null);
  await app.waitFor(async () => {
    const seen = await answer();
    return seen.inView && seen.button === null;
  }, 10_000).catch(() => {});
  assert.deepEqual(await answer(), { inView: true, button: null });
});

test('in every theme the edge choice, a rule form\'s Action, the timer form\'s switches and the output\'s notes read at 4.5:1', async () => {
  const shots = process.env.BRASK_SHOT_DIR;
  const figures = {};
  for (const theme of themes) {
    await chooseTheme(app, theme);
    const seen = (figures[theme] = {});
    if (shots) writeFileSync(join(shots, `${theme}.png`), await shot());
    seen.edge = await assertReads(`${theme}: the dock header's edge choice`, `.stack-section[data-panel-id="vitals"] .edge-choice`);

    await tool('Triggers');
    await app.waitFor(() => app.execute(`return !!document.querySelector('.rule-add')`));
    await app.execute(`document.querySelector('.rule-add').click()`);
    await app.waitFor(() => app.execute(`return [...document.querySelectorAll('.modal label')].some((l) => l.textContent.trim() === 'Action')`));
    const action = await app.execute(`return '#' + CSS.escape([...document.querySelectorAll('.modal label')].find((l) => l.textContent.trim() === 'Action').htmlFor)`);
    seen.action = await assertReads(`${theme}: the rule form's Action choice`, action);
    await clickText(app, '.modal-actions button', 'Cancel');
    await clickText(app, '.modal-actions button', 'Done');
    await app.waitFor(() => app.execute('return !document.querySelector(".overlay")'));

    await tool('Timers');
    await app.waitFor(() => app.execute(`return !!document.querySelector('.rule-add')`));
    await app.execute(`document.querySelector('.rule-add').click()`);
    await app.waitFor(() => app.execute(`return !!document.querySelector('.modal .timer-controls')`));
    // Every check box of the form is the theme's switch, drawn by the page.
    assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.modal input[type=checkbox]')].filter((i) => !i.closest('.toggle')).length`), 0, theme);
    const once = await app.execute(`return [...document.querySelectorAll('.modal .switch-row')].find((r) => r.textContent.trim() === 'Once only')?.querySelector('.switch-label') ?? null`);
    seen.once = await assertReads(`${theme}: the timer form's "Once only"`, once);
    if (shots) writeFileSync(join(shots, `${theme}-timer.png`), await shot());
    const pill = await app.execute(`
      const row = [...document.querySelectorAll('.modal .switch-row')].find((r) => r.textContent.trim() === 'Once only');
      return { track: getComputedStyle(row.querySelector('.toggle-track')).backgroundColor, knob: getComputedStyle(row.querySelector('.toggle-knob')).backgroundColor };`);
    assert.ok(contrast(pill.track, pill.knob) >= 3, `${theme}: the switch's knob ${pill.knob} on ${pill.track}`);
    await clickText(app, '.modal-actions button', 'Cancel');
    await clickText(app, '.modal-actions button', 'Done');
    await app.waitFor(() => app.execute('return !document.querySelector(".overlay")'));
  }

  // The notes: the echo of the command sent above, and the note of a disconnect.
  await tool('Disconnect');
  await app.waitFor(() => app.execute(`return [...document.querySelectorAll('${view} .row.note')].some((r) => r.textContent === 'Disconnected.')`));
  for (const theme of themes) {
    await chooseTheme(app, theme);
    const notes = await app.execute(`
      const rows = [...document.querySelectorAll('${view} .game-output .row.note')];
      return ['look', 'Disconnected.'].map((text) => rows.find((r) => r.textContent === text) ?? null);`);
    for (const [i, note] of notes.entries()) {
      assert.ok(note, `${theme}: note ${i} is drawn`);
      const seen = await looks(note);
      const ratio = contrast(seen.color, seen.bg);
      figures[theme][i ? 'disconnected' : 'echo'] = { styled: ratio };
      assert.ok(ratio >= 4.5, `${theme}: note ${i} ${seen.color} on ${seen.bg} (${ratio.toFixed(2)}:1)`);
    }
  }
  if (process.env.BRASK_FIGURES) console.log(JSON.stringify(figures));
});

// The width of each shown edge group and of the game's, in px.
const widths = () =>
  app.execute(`
    const width = (selector) => { const e = document.querySelector(selector); return e ? Math.round(e.getBoundingClientRect().width) : 0; };
    return { left: width('.dv-groupview:has(.edge-stack[data-edge="left"])'), right: width('.dv-groupview:has(.edge-stack[data-edge="right"])'),
             game: width('.dv-groupview:has(.game-panel)') };`);

test('a panel moved to the left takes its room from the game, the right edge keeps its width, and a restart keeps both', async () => {
  assert.equal((await widths()).right, 320);
  await enter(app, '.stack-section[data-panel-id="plugin:look"] .edge-choice', 'left');
  await app.waitFor(() => app.execute(`return !!document.querySelector('.edge-stack[data-edge="left"] .stack-section[data-panel-id="plugin:look"]')`));
  await app.waitFor(async () => (await widths()).left === 320, 10_000).catch(() => {});
  const moved = await widths();
  if (process.env.BRASK_SHOT_DIR) writeFileSync(join(process.env.BRASK_SHOT_DIR, 'moved.png'), await shot());
  assert.deepEqual(moved, { left: 320, right: 320, game: moved.game });
  assert.ok(moved.game >= 1280 - 640 - 24, `the game keeps the rest: ${JSON.stringify(moved)}`);

  await app.stop();
  app = await App.start(home);
  await app.setTimeouts(60_000);
  await openSession();
  await app.waitFor(() => app.execute(`return !!document.querySelector('.edge-stack[data-edge="left"]')`));
  assert.deepEqual(await widths(), moved);

  // A layout stored while the right edge was squeezed to its least comes back at the start width.
  await reloadPage(app, `
    const key = 'brask.dock.layout.v6:Read';
    const layout = JSON.parse(localStorage.getItem(key));
    layout.edgeGroups.right.size = 100;
    localStorage.setItem(key, JSON.stringify(layout))`);
  await openSession();
  await app.waitFor(() => app.execute(`return !!document.querySelector('.edge-stack[data-edge="left"]')`));
  assert.deepEqual(await widths(), moved);

  // A window too narrow for both edges beside the game shrinks them alike; widened, they grow back.
  await app.setWindowRect({ width: 900, height: 800 });
  await app.waitFor(async () => {
    const w = await widths();
    return w.left === w.right && w.left < 320;
  }, 10_000).catch(() => {});
  const squeezed = await widths();
  assert.ok(squeezed.left === squeezed.right && squeezed.left > 100 && squeezed.game >= 300, JSON.stringify(squeezed));
  await app.setWindowRect({ width: 1280, height: 800 });
  await app.waitFor(async () => (await widths()).right === 320 && (await widths()).left === 320, 10_000).catch(() => {});
  assert.deepEqual(await widths(), moved);
});
