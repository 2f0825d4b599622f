import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const settings = {
  language: 'en', theme: 'dark', keep_command: false, no_auto_dock: false, font_family: 'monospace',
  font_size: 14, scrollback_lines: 10000, stack_cap: 100, speedwalk_cap: 300,
  palette: { ansi: [], fg: '#dddddd', bg: '#111111' }, bold_is_bright: true, log_level: 'info',
};
const answers = (extra = {}) =>
  encodeURIComponent(
    JSON.stringify({ list_profiles: [{ name: 'Riverbend', theme: null, link: '' }], get_settings: settings, ...extra }),
  );

describe('App tabs', () => {
  it('takes a rename when the input is left, and drops it on Escape', async () => {
    const page = await harness.open(`app:${answers()}`);
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    const tab = page.locator('.tab.session').first();
    for (const [typed, leave, expected] of [
      ['  Scout  ', 'blur', 'Scout'],
      ['Changed', 'Escape', 'Scout'],
    ]) {
      await tab.dblclick();
      await page.fill('.tab-rename', typed);
      if (leave === 'blur') await page.click('.tab:has-text("Home")');
      else await page.press('.tab-rename', leave);
      assert.equal(await page.locator('.tab-rename').count(), 0, `${leave} removes the input`);
      assert.equal(await tab.locator('.tab-label').textContent(), expected, `${leave} after typing ${typed}`);
    }
    await page.close();
  });

  it('after a lost page, closes the plugin panels it showed, says why, and numbers new tabs past the lost page\'s', async () => {
    const plugins = { plugins: [{ id: 'spin', name: 'Spin', bundled: false, targets: [], digest: 'd', panel: { title: 'Spinner', html: 'p.html' } }], broken: [] };
    const page = await harness.open(`app:${answers({ 'shell:page_start': { load: 2, restart: 'unresponsive' }, list_plugins: plugins })}`);
    await page.evaluate(() => {
      localStorage.setItem('brask.dock.shown.v1', JSON.stringify([{ key: 'Riverbend', page: 'lost' }]));
      localStorage.setItem('brask.dock.placement.v3:Riverbend', JSON.stringify({ p: { 'plugin:spin': 'left', map: 'top' }, o: {} }));
    });
    await page.reload();
    await page.waitForSelector('body[data-ready=yes]');
    await page.waitForSelector('.restart-note');
    assert.equal(await page.locator('.restart-note p').textContent(),
      'The window stopped answering, so Brask restarted it. The worlds that were open in it were disconnected; open them again to reconnect. ' +
      "These plugin panels were closed so that they cannot stop the window again: Spinner. They stay switched on; open one from its world's toolbar when you want it.");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brask.dock.placement.v3:Riverbend'))),
      { p: { 'plugin:spin': 'hidden', map: 'top' }, o: { 'plugin:spin': 'left' } });
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    await page.waitForFunction(() => window.__calls.some((c) => c.name === 'connect_profile'));
    assert.equal(await page.evaluate(() => window.__calls.find((c) => c.name === 'connect_profile').args.sid), 2 * 65536 + 1);
    // This page's own tab is what the record holds now.
    await page.waitForSelector('.session-dock');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brask.dock.shown.v1')).map((s) => s.key)), ['Riverbend']);
    await page.click('.restart-note button');
    assert.equal(await page.locator('.restart-note').count(), 0);
    await page.close();
  });
});

describe('App look and language', () => {
  // A world that has sent GMCP before, so the map and vitals stand on the right from the start.
  const connect = async (page) => {
    await page.evaluate(() => localStorage.setItem('brask.dock.gmcp.v1:Riverbend', 'true'));
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    await page.waitForSelector('.session-view:not([hidden]) .stack-section[data-panel-id="vitals"]');
  };
  // The shell's own settings button, whatever the language: the last of the tab bar's icons.
  const settingsDialog = async (page, change) => {
    await page.click('.tab-bar .icon-button >> nth=-1');
    await page.waitForSelector('[role=dialog]');
    await change(page.locator('[role=dialog]'));
    await page.locator('[role=dialog] .modal-actions button.primary').click();
    await page.waitForSelector('.overlay', { state: 'detached' });
  };

  it('the dock and its floating windows take their colours from each theme', async () => {
    const page = await harness.open(`app:${answers()}`);
    await connect(page);
    const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
    const look = () =>
      page.evaluate(() => {
        const style = (sel) => getComputedStyle(document.querySelector(`.session-view:not([hidden]) ${sel}`));
        const root = getComputedStyle(document.documentElement);
        const vars = Object.fromEntries(['bg', 'bg-2', 'surface', 'text', 'text-dim'].map((n) => [n, root.getPropertyValue(`--brask-${n}`).trim()]));
        return {
          vars,
          header: style('.dv-tabs-and-actions-container').backgroundColor,
          body: style('.dv-groupview').backgroundColor,
          tab: style('.dv-tab.dv-active-tab').backgroundColor,
          tabText: style('.dv-tab.dv-active-tab').color,
          sectionText: style('.section-toggle').color,
          typed: style('.command-line').color,
          placeholder: getComputedStyle(document.querySelector('.session-view:not([hidden]) .command-line'), '::placeholder').color,
          placeholderStyle: getComputedStyle(document.querySelector('.session-view:not([hidden]) .command-line'), '::placeholder').fontStyle,
        };
      });
    for (const theme of ['Light', 'Midnight', 'High contrast', 'Dark']) {
      await settingsDialog(page, async (dialog) => {
        await dialog.locator('.modal-tabs button:text-is("Appearance")').click();
        await dialog.getByLabel('Theme', { exact: true }).selectOption({ label: theme });
      });
      const got = await look();
      const { vars } = got;
      assert.deepEqual(
        { header: got.header, body: got.body, tab: got.tab, tabText: got.tabText, sectionText: got.sectionText },
        { header: rgb(vars.surface), body: rgb(vars.surface), tab: rgb(vars.bg), tabText: rgb(vars.text), sectionText: rgb(vars.text) },
        theme,
      );
      // An example in an empty field is drawn apart from typed text.
      assert.deepEqual([got.placeholder, got.placeholderStyle], [rgb(vars['text-dim']), 'italic'], theme);
      assert.notEqual(got.placeholder, got.typed, theme);
    }
    // A floating window is framed in the theme's colour, and a locked one loses its frame and handles.
    await page.click('.stack-section[data-panel-id="map"] [aria-label="Pull out into its own window"]');
    await page.waitForSelector('.dv-resize-container');
    const frame = () =>
      page.evaluate(() => {
        const box = document.querySelector('.dv-resize-container');
        const handle = box.querySelector('[class*="dv-resize-handle-"]');
        return { border: getComputedStyle(box).borderTopStyle, color: getComputedStyle(box).borderTopColor, handle: handle && getComputedStyle(handle).display };
      });
    const border2 = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--brask-border-2').trim());
    const free = await frame();
    assert.deepEqual([free.border, free.color], ['solid', rgb(border2)]);
    assert.notEqual(free.handle, 'none');
    await page.click('.dv-resize-container [aria-label="Lock panel in place"]');
    assert.deepEqual(await frame(), { border: 'none', color: (await frame()).color, handle: 'none' });
    await page.close();
  });

  it('a change of language with a session open reaches every text of the session view', async () => {
    const tables = Object.fromEntries(
      await Promise.all(['en', 'de', 'nl'].map(async (code) => [code, JSON.parse(await readFile(new URL(`../../src/locales/${code}.json`, import.meta.url), 'utf8'))])),
    );
    const page = await harness.open(`app:${answers()}`);
    await connect(page);
    // Every text the session view shows: text of its own, tooltips, accessible names and placeholders.
    const shown = () =>
      page.evaluate(() => {
        const view = document.querySelector('.session-view:not([hidden])');
        const out = new Set();
        // The vitals' labels are the world's own words, not the page's.
        for (const el of view.querySelectorAll('*:not(.vital-label, .vital-text > b)')) {
          for (const node of el.childNodes) if (node.nodeType === 3 && node.textContent.trim()) out.add(node.textContent.trim());
          for (const name of ['title', 'aria-label', 'placeholder']) if (el.getAttribute(name)) out.add(el.getAttribute(name));
        }
        return [...out];
      });
    // A text is stale when it is another language's text for a key the new language has its own for.
    const stale = (texts, code) => {
      const table = tables[code];
      const current = new Set(Object.values(table));
      const old = new Set();
      for (const [key, text] of Object.entries(table)) {
        if (key.startsWith('_') || text.includes('{{')) continue;
        for (const other of Object.keys(tables)) if (other !== code && tables[other][key] && tables[other][key] !== text) old.add(tables[other][key]);
      }
      return texts.filter((s) => old.has(s) && !current.has(s));
    };
    const before = await shown();
    assert.ok(before.includes('Game') && before.includes('auto-reconnect') && before.includes('Panels'), JSON.stringify(before));
    let from = 'en';
    for (const code of ['de', 'nl']) {
      const [language, game] = [tables[code]._name, tables[code]['dock.game']];
      await settingsDialog(page, (dialog) => dialog.getByLabel(tables[from]['settings.language'], { exact: true }).selectOption({ label: language }));
      from = code;
      const texts = await shown();
      assert.ok(texts.includes(game), `${code}: ${JSON.stringify(texts)}`);
      assert.deepEqual(stale(texts, code), [], code);
    }
    await page.close();
  });
});

describe('App and the map\'s set-up hint', () => {
  it('the hint\'s button opens the settings at the world\'s Plugins; the shell\'s own button still opens General', async () => {
    const page = await harness.open(`app:${answers({ list_plugins: { plugins: [], broken: [] } })}`);
    await page.evaluate(() => localStorage.setItem('brask.dock.gmcp.v1:Riverbend', 'true'));
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    const hint = page.locator('.session-view:not([hidden]) .map-panel');
    await hint.locator('.hint:text-is("This world is not set up for mapping yet. Point the mapper at the game\'s GMCP room data in Settings, under Profile, Plugins.")').waitFor();
    await hint.locator('button:text-is("Open Settings, Plugins")').click();
    const pressed = () => page.locator('[role=dialog] .modal-tab[aria-pressed=true]').textContent();
    assert.equal(await pressed(), 'Plugins');
    await page.locator('[role=dialog] .plugin-row[data-plugin="map"] button:text-is("Configure")').waitFor();
    await page.click('[role=dialog] .modal-actions button:text-is("Cancel")');
    await page.waitForSelector('.overlay', { state: 'detached' });
    await page.click('.tab-bar .icon-button >> nth=-1');
    assert.equal(await pressed(), 'General');
    await page.close();
  });
});
