// The real rule editor over a fixture world; the bridge stand-in keeps the world and records every call.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const rule = (id, name, group, action, extra = {}) => ({
  id, name, group, pattern: `^${name}`, enabled: true, case_sensitive: false, match_type: 'regex', priority: 100, stop: false,
  delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action, ...extra,
});
const fixture = () => ({
  name: 'W',
  host: 'mud.test',
  port: 4000,
  login_commands: 'hello',
  triggers: [
    rule('t1', 'Flee', 'Combat', { kind: 'send', command: 'flee\nsmile' }),
    rule('t2', 'Quiet', '', { kind: 'gag' }),
    rule('t3', 'Shout', 'Alpha', { kind: 'highlight', color: 196 }),
  ],
  aliases: [rule('a1', 'Kick', '', { kind: 'send', command: 'kick %1' })],
});

async function open({ kind = 'triggers', worlds = [fixture()], fixedSet = false, locale, props = {}, ready = '.rule-row' } = {}) {
  const page = await harness.open('rules');
  await page.evaluate(
    ([p, o]) => window.__mountRules(p, o),
    [{ sid: 7, profileName: 'W', kind, ...props }, { worlds, fixedSet, locale, items: undefined }],
  );
  await page.waitForSelector(ready);
  return page;
}
const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name);
const names = async (page) => (await calls(page)).map((c) => c.name).filter((n) => n !== 'log_ui');
const stored = (page) => page.evaluate(() => window.__answers.list_profiles[0]);
const rowToggle = (page, id) => page.locator(`.rule-row[data-id="${id}"] .toggle`);

describe('rule list', () => {
  it('a toggle reads the world afresh, saves only the triggers and installs the whole list', async () => {
    const page = await open();
    const before = await stored(page);
    await rowToggle(page, 't2').click();
    await page.waitForFunction(() => window.__calls.some((c) => c.name === 'set_triggers'));
    assert.deepEqual(await names(page), ['get_profile', 'save_profile', 'set_triggers']);
    const [save] = await calls(page, 'save_profile');
    const { triggers, ...rest } = save.stored ?? save.args.profile;
    const { triggers: was, ...restBefore } = before;
    assert.deepEqual(rest, restBefore);
    assert.deepEqual(triggers.map((r) => r.enabled), [true, false, true]);
    const [install] = await calls(page, 'set_triggers');
    assert.equal(install.args.sid, 7);
    assert.deepEqual(install.args.triggers, triggers);
    assert.equal(was.length, 3);
    await page.waitForSelector('.rule-row.off[data-id="t2"]');
    await page.close();
  });

  it('two quick toggles both reach the world, saved one after the other', async () => {
    const page = await open();
    await page.evaluate(() => (window.__held.save_profile = []));
    await rowToggle(page, 't1').click();
    await rowToggle(page, 't3').click();
    await page.waitForFunction(() => window.__held.save_profile.length === 1);
    await page.evaluate(() => {
      const held = window.__held.save_profile;
      delete window.__held.save_profile;
      held.forEach((go) => go());
    });
    await page.waitForFunction(() => window.__calls.filter((c) => c.name === 'set_triggers').length === 2);
    const saves = await calls(page, 'save_profile');
    assert.deepEqual(saves.map((s) => (s.stored ?? s.args.profile).triggers.map((r) => r.enabled)), [[false, true, true], [false, true, false]]);
    assert.deepEqual((await stored(page)).triggers.map((r) => r.enabled), [false, true, false]);
    await page.waitForSelector('.rule-row.off[data-id="t3"]');
    await page.close();
  });

  it('a deleted world says so and installs nothing', async () => {
    const page = await open();
    await page.evaluate(() => (window.__answers.list_profiles = []));
    await page.locator('.rule-row[data-id="t1"] .rule-delete').click();
    await page.waitForSelector('.rule-errors');
    assert.equal(await page.textContent('.rule-errors'), 'That world no longer exists.');
    assert.deepEqual(await names(page), ['get_profile', 'save_profile']);
    await page.close();
  });

  it('a rule the session could not compile is named with the engine text and its row is marked', async () => {
    const page = await open();
    await page.evaluate(() => (window.__answers.set_triggers = [{ id: 't3', error: 'missing closing parenthesis' }]));
    await rowToggle(page, 't1').click();
    await page.waitForSelector('.rule-row.bad[data-id="t3"]');
    assert.equal(await page.textContent('.rule-errors'), 'Shout: missing closing parenthesis');
    assert.equal(await page.locator('.rule-row.bad').count(), 1);
    await page.close();
  });

  it('groups sort by name with blank groups under Ungrouped, and a search opens every group and counts', async () => {
    const page = await open();
    const groups = () => page.$$eval('.rule-group', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await groups(), ['▾ Alpha 1', '▾ Combat 1', '▾ Ungrouped 1']);
    assert.deepEqual(await page.$$eval('.rule-detail', (els) => els.map((e) => e.textContent)), ['Highlight 196', 'Send: flee\nsmile', 'Gag']);
    await page.locator('.rule-group', { hasText: 'Combat' }).click();
    assert.deepEqual(await groups(), ['▾ Alpha 1', '▸ Combat 1', '▾ Ungrouped 1']);
    assert.equal(await page.locator('.rule-row').count(), 2);
    for (const [query, shown] of [['SMILE', ['t1']], ['combat', ['t1']], ['gag', ['t2']], ['nothing here', []]]) {
      await page.fill('.rule-search', query);
      assert.deepEqual(await page.$$eval('.rule-row', (els) => els.map((e) => e.dataset.id)), shown, query);
      assert.equal(await page.textContent('.rule-count'), `${shown.length} shown`);
    }
    assert.equal(await page.textContent('.rule-empty'), 'Nothing matches that search.');
    await page.close();
  });

  it('a long list draws only the rows in sight, wherever it is scrolled and however a search shortens it', async () => {
    const many = Array.from({ length: 400 }, (_, i) => rule(`m${i}`, `rule ${i}`, 'Bulk', { kind: 'gag' }));
    const page = await open({ worlds: [{ ...fixture(), triggers: many }] });
    // The ids of the rows whose box lies inside the scroller's, top to bottom.
    const inSight = () =>
      page.$eval('.rule-scroll', (box) => {
        const edge = box.getBoundingClientRect();
        return [...box.querySelectorAll('.rule-row')]
          .map((row) => [row.getBoundingClientRect(), row.dataset.id])
          .filter(([r]) => r.top >= edge.top - 1 && r.bottom <= edge.bottom + 1)
          .sort(([a], [b]) => a.top - b.top)
          .map(([, id]) => id);
      });
    const scrollTo = (top) => page.$eval('.rule-scroll', (box, top) => (box.scrollTop = top), top);
    assert.deepEqual((await inSight()).slice(0, 2), ['m0', 'm1']);
    for (const [top, firstId] of [[34 * 201, 'm200'], [1e9, null]]) {
      await scrollTo(top);
      await page.waitForFunction(
        (id) => document.querySelector(`.rule-row[data-id="${id}"]`),
        firstId ?? 'm399',
      );
      const shown = await inSight();
      assert.ok(shown.length >= 10, `${shown.length} rows in sight`);
      if (firstId) assert.equal(shown[0], firstId);
      else assert.equal(shown.at(-1), 'm399');
      assert.ok((await page.locator('.rule-row').count()) < 40);
    }
    // Scrolled to the end, a search that leaves a few rows shows them all.
    await page.fill('.rule-search', 'rule 39');
    await page.waitForFunction(() => document.querySelectorAll('.rule-row').length === 11);
    assert.deepEqual(await inSight(), ['m39', ...Array.from({ length: 10 }, (_, i) => `m${390 + i}`)]);
    await page.close();
  });

  it('a fixed set offers neither add nor delete and calls no command', async () => {
    const page = await harness.open('rules');
    await page.evaluate(
      (items) => window.__mountRules({ sid: 1, profileName: 'plugin', kind: 'triggers', items }, { fixedSet: true }),
      fixture().triggers,
    );
    await page.waitForSelector('.rule-row');
    assert.equal(await page.locator('.rule-add').count(), 0);
    assert.equal(await page.locator('.rule-delete').count(), 0);
    await rowToggle(page, 't1').click();
    await page.waitForSelector('.rule-row.off[data-id="t1"]');
    assert.deepEqual(await names(page), []);
    await page.close();
  });
});

describe('rule form', () => {
  it('a refused save keeps the form and the edit, with the back end text; then a good one closes it', async () => {
    const page = await open();
    await page.locator('.rule-row[data-id="t1"] .rule-edit').click();
    await page.getByLabel('Run order').fill('7');
    await page.evaluate(() => (window.__errors.save_profile = 'No room on the disk.'));
    await page.click('button:text-is("Save")');
    await page.waitForSelector('.modal .error-line');
    assert.equal(await page.textContent('.modal .error-line'), 'No room on the disk.');
    assert.equal(await page.getByLabel('Run order').inputValue(), '7');
    assert.equal(await page.locator('button:text-is("Save")').isEnabled(), true);
    assert.equal((await stored(page)).triggers[0].priority, 100);
    assert.equal((await calls(page, 'set_triggers')).length, 0);
    await page.evaluate(() => delete window.__errors.save_profile);
    await page.getByLabel('Run order').fill('2');
    await page.click('button:text-is("Save")');
    await page.waitForSelector('.rule-list');
    assert.equal((await stored(page)).triggers[0].priority, 2);
    await page.close();
  });

  it('output seeded with two lines opens a multi-line gag, and a pasted block fills the lines', async () => {
    const page = await open({ props: { seedPattern: 'You are hungry.\n\nYou are thirsty.\n' }, ready: '.pattern-line' });
    await page.waitForSelector('.pattern-line');
    assert.deepEqual(await page.$$eval('.pattern-line input', (els) => els.map((e) => e.value)), ['You are hungry\\.', 'You are thirsty\\.']);
    assert.equal(await page.getByLabel('Action').inputValue(), 'gag');
    await page.locator('.pattern-line input').nth(1).evaluate((el) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'a\r\nb\nc');
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    assert.deepEqual(await page.$$eval('.pattern-line input', (els) => els.map((e) => e.value)), ['You are hungry\\.', 'a', 'b', 'c']);
    await page.click('button:text-is("Save")');
    await page.waitForSelector('.rule-list');
    const saved = (await stored(page)).triggers.at(-1);
    assert.equal(saved.pattern, 'You are hungry\\.\\na\\nb\\nc');
    assert.equal(saved.multiline, true);
    assert.deepEqual(saved.action, { kind: 'gag' });
    await page.close();
  });

  it('an alias form offers only send, code and swallow, and a pasted block makes it multi-line', async () => {
    const page = await open({ kind: 'aliases' });
    await page.click('.rule-add');
    assert.deepEqual(await page.$$eval('select option', (els) => els.map((e) => e.textContent)).then((o) => o.slice(0, 3)), [
      'Send a command', 'Run code', 'Swallow (send nothing)',
    ]);
    assert.equal(await page.locator('text=Match across several lines').count(), 0);
    assert.equal(await page.locator('text=only on a prompt').count(), 0);
    await page.getByLabel('Pattern').evaluate((el) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'one\ntwo');
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    assert.deepEqual(await page.$$eval('.pattern-line input', (els) => els.map((e) => e.value)), ['one', 'two']);
    await page.close();
  });

  it('the delay switch gives half a second to two, and 90 seconds reads back as a minute and a half', async () => {
    const page = await open();
    await page.locator('.rule-row[data-id="t1"] .rule-edit').click();
    await page.locator('.switch-row', { hasText: 'Wait before acting' }).locator(".toggle").click();
    const seconds = page.getByLabel('Seconds');
    assert.deepEqual(await seconds.evaluateAll((els) => els.map((e) => e.value)), ['0.5', '2']);
    await seconds.nth(1).fill('90');
    assert.equal(await page.getByLabel('Minutes').nth(1).inputValue(), '1');
    assert.equal(await seconds.nth(1).inputValue(), '30');
    await page.getByLabel('Action').selectOption('code');
    await page.getByLabel('Action').selectOption('send');
    assert.equal(await page.getByLabel('Send to world — one command per line').inputValue(), '');
    await page.close();
  });

  it('an empty pattern is not saved, unless the trigger waits for prompts', async () => {
    // A new rule opens with an empty pattern (a trigger also with the action gag): saved as it opened it
    // would match every line.
    const cases = [
      { kind: 'triggers', pattern: '', promptOnly: false, saved: false },
      { kind: 'aliases', pattern: '', promptOnly: false, saved: false },
      { kind: 'triggers', pattern: '\\n', promptOnly: false, saved: false },
      { kind: 'triggers', pattern: '', promptOnly: true, saved: true },
      { kind: 'triggers', pattern: ' ', promptOnly: false, saved: true },
    ];
    const page = await open({ props: { sawPrompt: true } });
    for (const c of cases) {
      await page.evaluate(
        ([p, o]) => window.__mountRules(p, o),
        [{ sid: 7, profileName: 'W', kind: c.kind, sawPrompt: true }, { worlds: [fixture()] }],
      );
      await page.waitForSelector('.rule-row');
      await page.evaluate(() => (window.__calls.length = 0));
      const before = (await stored(page))[c.kind].length;
      await page.click('.rule-add');
      await page.getByLabel('Name').fill('new one');
      if (c.pattern === '\\n') {
        await page.locator('.switch-row', { hasText: 'Match across several lines' }).locator('.toggle').click();
      } else {
        await page.getByLabel('Pattern').fill(c.pattern);
      }
      if (c.promptOnly) await page.locator('.switch-row', { hasText: 'only on a prompt' }).locator('.toggle').click();
      await page.click('button:text-is("Save")');
      const label = JSON.stringify(c);
      if (c.saved) {
        await page.waitForSelector('.rule-list');
        assert.equal((await stored(page))[c.kind].length, before + 1, label);
      } else {
        await page.waitForSelector('.modal .error-line');
        assert.equal(await page.textContent('.modal .error-line'), 'Give the rule a pattern.', label);
        // The focus goes where the fix is to be made, and nothing was written or installed.
        assert.equal(await page.evaluate(() => document.activeElement?.closest('.field')?.querySelector('label')?.textContent), c.pattern === '\\n' ? 'Pattern, one line at a time' : 'Pattern', label);
        assert.equal((await stored(page))[c.kind].length, before, label);
        assert.equal((await calls(page, 'save_profile')).length, 0, label);
        assert.equal(await page.locator('button:text-is("Save")').isEnabled(), true, label);
        // Typing a pattern clears the complaint, and the save goes through.
        await page.locator('.modal input.mono').first().fill('^You are hungry');
        assert.equal(await page.locator('.modal .error-line').count(), 0, label);
        await page.click('button:text-is("Save")');
        await page.waitForSelector('.rule-list');
        assert.equal((await stored(page))[c.kind].length, before + 1, label);
      }
    }
    await page.close();
  });

  it('in German the rule texts are German where the locale has them', async () => {
    const page = await open({ locale: 'de' });
    const title = await page.textContent('.modal-title');
    assert.notEqual(title, 'Triggers — W');
    assert.match(title, / — W$/);
    assert.equal(await page.locator('.rule-group', { hasText: 'Ungrouped' }).count(), 1);
    await page.close();
  });
});
