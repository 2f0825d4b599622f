// The dock as a player sees it in the real window: a plugin panel shows the dock through it in every
// theme, the stacks take the theme's colours, and map, vitals and a panel stacked on the right keep to
// their shares while a Tab walk leaves nothing in the dock scrolled sideways.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { greetingGame, speaksGmcp, startsProgram } from './fixture.mjs';
import { approveAll, chooseTheme, clickText, enter, openPluginPanel, openWorld, reloadPage, waitForText, writePlugin } from './page_actions.mjs';

const run = startsProgram({
  game: { steps: [...speaksGmcp, ...greetingGame.steps] },
  // Text in the colour the guide tells authors to use, on the background the guide promises is transparent.
  prepare: (home) => writePlugin(home, 'look', { title: 'Look', html: '<p id="state" style="color: var(--brask-text-bright)">Panel text</p>' }),
});

// One pixel of a PNG, as "#rrggbb".
function pixel(png, x, y) {
  const out = execFileSync('convert', ['png:-', '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'txt:-'], { input: png }).toString();
  const hex = out.match(/#([0-9A-Fa-f]{6})/);
  if (!hex) throw new Error(`no pixel in ${out}`);
  return `#${hex[1].toLowerCase()}`;
}


test('plugin panels show the dock through them, stacks follow the theme and keep to their shares', async () => {
  const { app, game } = run;
  await app.setWindowRect({ width: 1000, height: 700 });
  const world = { name: 'Look', host: '127.0.0.1', port: game.port };
  assert.deepEqual(await approveAll(app, world), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Look');
  await openPluginPanel(app, 'Look', 'look');
  await app.waitFor(() => app.execute(`return document.querySelectorAll('.edge-stack[data-edge="right"] > .stack-section').length === 3`));

  for (const theme of ['light', 'dark', 'midnight', 'contrast']) {
    await chooseTheme(app, theme);
    // Where to look: an empty corner of the panel's frame, and of the map's body beside it.
    const at = await app.execute(`
      const frame = document.querySelector('iframe.pluginFrame[title="look"]').getBoundingClientRect();
      const map = document.querySelector('.stack-section[data-panel-id="map"] .section-body').getBoundingClientRect();
      const root = getComputedStyle(document.documentElement);
      const head = getComputedStyle(document.querySelector('.dv-groupview:has(.edge-stack[data-edge="right"]) .dv-tabs-and-actions-container'));
      const strip = document.querySelector('.dv-groupview:has(.edge-stack[data-edge="right"]) .dv-tabs-and-actions-container').getBoundingClientRect();
      const stack = document.querySelector('.edge-stack[data-edge="right"]').getBoundingClientRect();
      return { frame: [frame.right - 6, frame.bottom - 6], map: [map.right - 6, map.bottom - 6], surface: root.getPropertyValue('--brask-surface').trim(),
               head: head.backgroundColor, strip: [strip.width, stack.right <= strip.left + 0.5] };`);
    // Let the frame's theme envelope and the new colours reach the screen before looking.
    await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
    const shot = await app.screenshot();
    const seen = { frame: pixel(shot, ...at.frame), map: pixel(shot, ...at.map) };
    assert.deepEqual(seen, { frame: at.surface, map: at.surface }, theme);
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(at.surface.slice(i, i + 2), 16));
    assert.equal(at.head, `rgb(${r}, ${g}, ${b})`, `${theme}: the stack's header`);
    // The stack's header strip keeps its width beside the stack whatever had the focus last.
    assert.ok(at.strip[0] >= 30 && at.strip[1], `${theme}: header strip ${JSON.stringify(at.strip)}`);
  }

  // Each section keeps to its share of the stack; the stack's vertical header has no controls.
  const sections = await app.execute(`
    return [...document.querySelectorAll('.edge-stack[data-edge="right"] > .stack-section')].map((e) => {
      const r = e.getBoundingClientRect();
      return { id: e.dataset.panelId, top: r.top, bottom: r.bottom, fits: e.scrollHeight <= e.clientHeight + 1 };
    });`);
  assert.deepEqual(sections.map((s) => s.id), ['map', 'vitals', 'plugin:look']);
  for (const [i, s] of sections.entries()) {
    assert.ok(s.fits, `${s.id} runs out of its section`);
    if (i > 0) assert.ok(s.top >= sections[i - 1].bottom - 0.5, `${s.id} is drawn under ${sections[i - 1].id}`);
  }
  assert.equal(await app.execute(`return document.querySelectorAll('.dv-groupview:has(.edge-stack[data-edge="right"]) .group-actions').length`), 0);

  // A walk through the page by Tab scrolls nothing in the dock sideways.
  await app.execute(`document.querySelector('.session-view:not([hidden]) .command-line').focus()`);
  for (let i = 0; i < 30; i++) await app.pressKeys(['\uE004']);
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.session-dock, .session-dock *')].filter((e) => e.scrollLeft > 0).map((e) => e.className + ' ' + e.scrollLeft)`), []);
});
