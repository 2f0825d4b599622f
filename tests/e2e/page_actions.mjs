// What a player does on the page, done through WebDriver scripts: clicks by visible text, typing into
// labelled fields, and reading what the page shows.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function clickText(app, selector, text) {
  return app.execute(
    `const [selector, text] = arguments;
     const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
     if (!el) throw new Error('nothing to click: ' + selector + ' ' + text);
     el.click();`,
    [selector, text],
  );
}

// Sets a field found by its label's text, as typing would (React sees the input event).
export function fill(app, label, value) {
  return app.execute(
    `const [label, value] = arguments;
     const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === label && e.htmlFor);
     const input = l && document.getElementById(l.htmlFor);
     if (!input) throw new Error('no field labelled ' + label);
     const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype
       : input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, value);
     input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
    [label, value],
  );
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
export async function reloadPage(app) {
  await app.execute('location.reload()');
  await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'));
}

// Goes to the home tab and opens the world in a tab of its own, waiting for its dock.
export async function openWorld(app, name) {
  await app.waitFor(() =>
    app.execute(
      `document.querySelector('.tab-bar .tab')?.click();
       const row = [...document.querySelectorAll('.world-row')].find((r) => r.querySelector('.world-name').textContent === arguments[0]);
       const button = row?.querySelector('button.primary');
       if (button) button.click();
       return !!button;`,
      [name],
    ),
  );
  await app.waitFor(() => app.execute(`return !!document.querySelector('.session-view:not([hidden]) .edge-stack')`));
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
