// What a player does on the page, done through WebDriver scripts: clicks by visible text, typing into
// labelled fields, and reading what the page shows.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep } from './driver.mjs';

// Clicks the first of `selector` whose text is `text` once the page shows it: a player waits to see a
// control (a menu just opened, a form just drawn) before he clicks it, and a starved page draws late.
export async function clickText(app, selector, text, timeout) {
  const click = () =>
    app.execute(
      `const [selector, text] = arguments;
       const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
       if (el) el.click();
       return !!el;`,
      [selector, text],
    );
  await app.waitFor(click, timeout).catch((error) => {
    throw new Error(`nothing to click: ${selector} ${text} (${error.message})`);
  });
}

// Puts a value into the field that `locate` (a script that sets `input` from arguments[0]) finds, as typing
// would (React sees the input event). Under load a field has been seen to put a value set this way back,
// when it arrives while the page is drawing a change it had under way (a form just opened, the command
// line just turned into a password field), so the value is checked once the page has drawn twice and
// entered again when it did not hold, as a user would type it again.
async function enterValue(app, locate, key, value) {
  const enter = () =>
    app.execute(
      `${locate}
       if (!input) throw new Error('no field ' + arguments[0]);
       const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype
         : input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, arguments[1]);
       input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
      [key, value],
    );
  await enter();
  await app.waitFor(async () => {
    const held = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => {
         ${locate}
         done(input ? input.value : null);
       }));`,
      [key],
    );
    if (held === value) return true;
    await enter();
    return false;
  });
}

// A field found by its label's text.
export function fill(app, label, value) {
  return enterValue(
    app,
    `const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === arguments[0] && e.htmlFor);
     const input = l && document.getElementById(l.htmlFor);`,
    label,
    value,
  );
}

// A field found by a CSS selector.
export function enter(app, selector, value) {
  return enterValue(app, 'const input = document.querySelector(arguments[0]);', selector, value);
}

export function fieldValue(app, label) {
  return app.execute(
    `const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === arguments[0] && e.htmlFor);
     return l ? document.getElementById(l.htmlFor).value : null;`,
    [label],
  );
}

export function texts(app, selector) {
  return app.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', [selector]);
}

export async function waitForText(app, selector, text) {
  await app.waitFor(async () => (await texts(app, selector)).includes(text));
}

export async function waitForNone(app, selector) {
  await app.waitFor(async () => (await texts(app, selector)).length === 0);
}

// A back-end command called as the page calls it: {ok} or {err}.
export function invoke(app, name, args = {}) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__brask.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [name, args],
  );
}

// Loads the page again, as after a change made behind its back.
// Waits until the page answers again (by `end`, a time in ms), however the calls in between fail: a
// restarted page drops the calls made while it was gone.
export async function pageBack(app, end) {
  for (;;) {
    try {
      if (await app.execute('return document.readyState === "complete" && !!window.__brask')) return;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    if (Date.now() > end) throw new Error('the page did not come back');
    await sleep(200);
  }
}

// What the restart note says, and how many session tabs are open.
export const restartNote = (app) => app.execute(`return document.querySelector('.restart-note p')?.textContent ?? null`);
export const sessionTabs = (app) => app.execute(`return document.querySelectorAll('.tab-bar .tab.session').length`);

// Reloads the page, after `before` (a script) if given, and waits for the new one. The old document is
// marked first: the script's reload returns before that page goes, and a call that follows may still
// find it complete and act on it, as a click that the reload then undoes.
export async function reloadPage(app, before = '') {
  await app.execute(`${before};\nwindow.__leaving = true;\nlocation.reload();`);
  await app.waitFor(() => app.execute('return !window.__leaving && document.readyState === "complete" && !!window.__brask'));
}

// A world on the loopback game whose trigger gags every "Secret:" line, saved and loaded into the page: the
// reader tests check that a gagged line is never said.
export async function saveGaggingWorld(app, name, port) {
  const gag = {
    id: 't-secret', name: 'Secret', group: '', pattern: '^Secret:', enabled: true, case_sensitive: false, match_type: 'regex',
    priority: 100, stop: false, delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'gag' },
  };
  await invoke(app, 'save_profile', { profile: { name, host: '127.0.0.1', port, triggers: [gag] } });
  await reloadPage(app);
}

// Goes to the home tab and opens the world in a tab of its own, waiting for its dock.
export async function openWorld(app, name) {
  await app
    .waitFor(() =>
      app.execute(
        `document.querySelector('.tab-bar .tab')?.click();
         const row = [...document.querySelectorAll('.world-row')].find((r) => r.querySelector('.world-name').textContent === arguments[0]);
         const button = row?.querySelector('button.primary');
         if (button) button.click();
         return !!button;`,
        [name],
      ),
    )
    .catch(async (error) => {
      // What the page showed instead of the world's row says which step of its start went wrong.
      const shown = await app
        .execute(`return { tabs: [...document.querySelectorAll('.tab-bar .tab')].map((t) => t.textContent), body: document.body.innerText.slice(0, 600) };`)
        .catch((e) => e.message);
      throw new Error(`${error.message}; no "${name}" row to open, the page shows ${JSON.stringify(shown)}`);
    });
  // The game panel, not an edge: a world that has never sent GMCP may have no panel on any edge.
  await app.waitFor(() => app.execute(`return !!document.querySelector('.session-view:not([hidden]) .game-panel')`));
}


// Connects the back end directly, as the session view does, and collects the session's events in
// the page under the returned id.
export function connectWith(app, command, args) {
  return app.execute(
    `const id = arguments[0] + ':' + Math.random();
     const log = { events: [], ended: false };
     (window.__sessions ??= {})[id] = log;
     const ch = new window.__brask.Channel((m) => log.events.push(m));
     ch.onend = () => { log.ended = true; };
     window.__brask.invoke(arguments[0], { ...arguments[1], onEvent: ch }).catch((err) => log.events.push({ kind: 'failed', err }));
     return id;`,
    [command, args],
  );
}

export const sessionLog = (app, id) => app.execute('return window.__sessions[arguments[0]]', [id]);

// The first event of that session passing `test`, once it has come.
export async function waitForEvent(app, id, test) {
  let found;
  await app.waitFor(async () => {
    found = (await sessionLog(app, id)).events.find(test);
    return !!found;
  });
  return found;
}

// Clicks a row's switch and measures, in the page: the click to the painted switch (the first animation
// frame that shows it), the click to the frame where the list is no longer busy (the world saved and the
// session given the list, which is when the back end's part has been done), and the longest the page's main
// thread was held in the second after the click (the widest gap between zero-delay tasks), which bounds its
// longest frame.
export function toggleRule(app, name) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const row = [...document.querySelectorAll('.rule-row')].find((r) => r.querySelector('.rule-name').textContent === arguments[0]);
     const was = row.classList.contains('off');
     const id = row.dataset.id;
     const t0 = performance.now();
     let painted = null, settled = null, longest = 0, last = t0, watched = false;
     const finish = () => watched && settled !== null && done({ painted, settled, longest });
     const frame = (now) => {
       const current = document.querySelector('.rule-row[data-id="' + id + '"]');
       if (painted === null && current && current.classList.contains('off') !== was) painted = now - t0;
       if (painted !== null && document.querySelector('.rule-list[aria-busy="false"]')) {
         settled = now - t0;
         finish();
       } else requestAnimationFrame(frame);
     };
     const tick = () => {
       const now = performance.now();
       longest = Math.max(longest, now - last);
       last = now;
       if (now - t0 < 1000) setTimeout(tick, 0);
       else {
         watched = true;
         finish();
       }
     };
     row.querySelector('.toggle input').click();
     requestAnimationFrame(frame);
     setTimeout(tick, 0);`,
    [name],
  );
}

// A plugin folder with a panel, written into the user's Plugins folder as a player would drop one there.
// `lua` is the plugin's script, left out when empty.
export function writePlugin(home, id, { js = '', html = '<p id="state">ready</p>', lua = '', title = id, name = id } = {}) {
  const dir = join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', id);
  mkdirSync(dir, { recursive: true });
  const manifest = { id, name, version: '1.0', author: 'Test', panel: { title, html: 'panel.html', js: 'panel.js' } };
  if (lua) {
    manifest.lua = 'plugin.lua';
    writeFileSync(join(dir, 'plugin.lua'), lua);
  }
  writeFileSync(join(dir, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(join(dir, 'panel.html'), html);
  writeFileSync(join(dir, 'panel.js'), js);
  return dir;
}

// Approves every plugin the back end lists, as they are now, for one world. What the user was shown
// (`seen`) only words later change notes, so its item count is left at 0.
export async function approveAll(app, world) {
  const { ok: list } = await invoke(app, 'list_plugins');
  const approvals = list.plugins.map((p) => ({
    id: p.id, digest: p.digest, version: p.version, seen: { capabilities: p.capabilities, author: p.author ?? '', items: 0, scripts: Boolean(p.lua) },
  }));
  return invoke(app, 'save_profile', { profile: { ...world, approved_plugins: approvals } });
}

// Opens a plugin's panel from the active session's toolbar (the button carries the panel's title),
// waiting until its frame (titled with the plugin's id) is in the dock.
export async function openPluginPanel(app, title, id = title) {
  await app.waitFor(() =>
    app.execute(
      `const b = document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="' + arguments[0] + '"]');
       b?.click();
       return !!document.querySelector('iframe.pluginFrame[title="' + arguments[1] + '"]');`,
      [title, id],
    ),
  );
}

// Runs a script inside a plugin panel's frame, found by its title (the plugin id).
export async function inFrame(app, title, script, args = []) {
  const frame = await app.findElement(`iframe.pluginFrame[title="${title}"]`);
  await app.switchToFrame(frame);
  try {
    return await app.execute(script, args);
  } finally {
    await app.switchToParentFrame();
  }
}

// A real click on an element inside a plugin panel's frame.
export async function clickInFrame(app, title, selector) {
  const frame = await app.findElement(`iframe.pluginFrame[title="${title}"]`);
  await app.switchToFrame(frame);
  try {
    await app.click(selector);
  } finally {
    await app.switchToParentFrame();
  }
}

// Picks a theme in Settings, Appearance and saves; returns once the page wears it.
export async function chooseTheme(app, id) {
  await app.execute(`document.querySelector('.tab-bar .icon-button[title="Settings"]').click()`);
  await waitForText(app, '.modal-title', 'Settings');
  await clickText(app, '.modal-tabs button', 'Appearance');
  await app.waitFor(() => app.execute(`return [...document.querySelectorAll('label')].some((l) => l.textContent.trim() === 'Theme')`));
  await enter(app, '[role=dialog] select:has(option[value="midnight"])', id);
  await clickText(app, '.modal-actions button', 'Save');
  await app.waitFor(() => app.execute('return !document.querySelector(".overlay")'));
  await app.waitFor(() => app.execute('return document.documentElement.dataset.theme === arguments[0]', [id]));
}
