import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { callNames, calls, events, mount, setBridge, waitForCall, world, settings } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const game = (i, extra = {}) => ({
  id: `g${i}`, name: `Game ${i}`, host: `mud${i}.example`, port: 4000 + i, website: '', status: 'connected', tmc: '',
  ...extra,
});

describe('Home, My Worlds', () => {
  it('shows the welcome block, the two buttons and the empty line when there are no worlds', async () => {
    const page = await mount(harness, 'Home', { profiles: [] });
    assert.equal(await page.locator('h1').textContent(), 'Welcome to Brask');
    assert.ok(await page.locator('button:has-text("+ New world")').isVisible());
    assert.ok(await page.locator('button:has-text("Import a world")').isVisible());
    assert.ok(await page.getByText('No saved worlds yet. Open the MUD List, or add one.').isVisible());
    assert.equal(await page.locator('.world-row').count(), 0);
    await page.click('button:has-text("+ New world")');
    const [opened] = await events(page);
    assert.equal(opened.name, 'onNewProfile');
    assert.equal(opened.args[0].name, '');
    await page.close();
  });

  it('shows why the world list could not be read instead of claiming there are no worlds', async () => {
    const text = 'The worlds folder /home/p/Documents/Brask/Profiles could not be read: Permission denied';
    const page = await mount(harness, 'Home', { profiles: [], listError: text });
    assert.equal(await page.getByRole('alert').textContent(), text);
    assert.equal(await page.getByText('No saved worlds yet. Open the MUD List, or add one.').count(), 0);
    await page.close();
  });

  it('offers Sync only to worlds that share a link, and marks every linked world', async () => {
    const profiles = [
      world('A', { link: 'x', tls: true, tls_pin: 'aa:bb' }),
      world('B', { link: 'x', auto_login: true }),
      world('C', { link: 'y', tls: true }),
      world('D'),
    ];
    const page = await mount(harness, 'Home', { profiles });
    const cases = [
      ['A', true, true, 'Connects over TLS, trusting a certificate you accepted.', false],
      ['B', true, true, null, true],
      ['C', false, true, 'Connects over TLS. No certificate has been accepted for this world yet.', false],
      ['D', false, false, null, false],
    ];
    for (const [name, sync, linked, tls, autoLogin] of cases) {
      const row = page.locator('.world-row', { has: page.locator('.world-name', { hasText: new RegExp(`^${name}$`) }) });
      assert.equal(await row.locator('button:has-text("Sync")').count(), sync ? 1 : 0, `${name} Sync`);
      assert.equal(await row.locator('.badge:has-text("linked")').count(), linked ? 1 : 0, `${name} linked`);
      assert.equal(await row.locator('.badge:has-text("auto-login")').count(), autoLogin ? 1 : 0, `${name} auto-login`);
      const badge = row.locator('.badge:has-text("TLS")');
      assert.equal(tls ? await badge.getAttribute('title') : await badge.count(), tls ?? 0, `${name} TLS`);
    }
    await page.locator('.world-row').first().locator('button:has-text("Sync")').click();
    await page.locator('.world-row').nth(3).locator('button:has-text("Connect")').click();
    assert.deepEqual(
      (await events(page)).map((e) => [e.name, typeof e.args[0] === 'string' ? e.args[0] : e.args[0].name]),
      [['onSyncProfile', 'A'], ['onConnectProfile', 'D']],
    );
    await page.close();
  });
});

describe('Home, MUD List', () => {
  it('counts every match, draws at most 200 rows, and treats a blank search as none', async () => {
    const catalog = [
      ...Array.from({ length: 250 }, (_, i) => game(i, { name: `Dragon ${i}` })),
      ...Array.from({ length: 30 }, (_, i) => game(300 + i)),
    ];
    const page = await mount(harness, 'Home', { profiles: [] }, { answers: { catalog } });
    await page.click('button[role=tab]:has-text("MUD List")');
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'game-search', 'the search takes focus');
    await page.fill('.game-search', '  DRAGON ');
    assert.equal(await page.locator('.game-count span').first().textContent(), '250 games (showing 200, refine to see more)');
    assert.equal(await page.locator('.game-row').count(), 200);
    await page.fill('.game-search', '   ');
    assert.equal(await page.locator('.game-count span').first().textContent(), '280 games (showing 200, refine to see more)');
    await page.fill('.game-search', 'mud301.');
    assert.equal(await page.locator('.game-count span').first().textContent(), '1 game');
    await page.close();
  });

  it('links only web addresses, marks a game reported down, and saves or connects a game', async () => {
    const catalog = [
      game(1, { website: '', tmc: '' }),
      game(2, { website: 'https://two.example/', tmc: 'https://tmc.example/2', status: 'down' }),
      game(3, { website: 'javascript:alert(1)', tmc: 'javascript:alert(2)' }),
    ];
    const page = await mount(harness, 'Home', { profiles: [] }, { answers: { catalog } });
    await page.click('button[role=tab]:has-text("MUD List")');
    const row = (i) => page.locator('.game-row').nth(i);
    assert.equal(await row(0).locator('a').count(), 0, 'empty addresses are not links');
    assert.equal(await row(0).getByText('site').count(), 0, 'no site without a website');
    assert.deepEqual(
      await row(1).locator('a').evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute('href'), a.target])),
      [['site', 'https://two.example/', '_blank'], ['TMC', 'https://tmc.example/2', '_blank']],
    );
    assert.equal(await row(2).locator('a').count(), 0, 'javascript: addresses are not links');
    assert.equal(await row(1).getByText('reported down').count(), 1);
    assert.equal(await row(0).getByText('reported down').count(), 0);
    const anyway = row(1).locator('button.primary');
    assert.equal(await anyway.textContent(), 'Connect anyway');
    assert.match(await anyway.getAttribute('title'), /^The MUD list last found this game unreachable/);
    await anyway.click();
    await row(0).locator('button:has-text("Save")').click();
    const [connect, save] = await events(page);
    assert.deepEqual([connect.name, connect.args[0].id], ['onConnectCatalog', 'g2']);
    assert.equal(save.name, 'onNewProfile');
    assert.deepEqual(
      [save.args[0].name, save.args[0].host, save.args[0].port, save.args[0].mud, save.args[0].auto_reconnect],
      ['Game 1', 'mud1.example', 4001, 'g1', true],
    );
    await page.close();
  });

  it("names each row's buttons after the game they act on, in a list", async () => {
    const page = await mount(harness, 'Home', { profiles: [] }, { answers: { catalog: [game(1), game(2, { status: 'down' })] } });
    await page.click('button[role=tab]:has-text("MUD List")');
    await page.waitForSelector('.game-row');
    const names = await page.locator('.game-row button').evaluateAll((els) => els.map((e) => [e.textContent, e.getAttribute('aria-label')]));
    assert.deepEqual(names, [
      ['Save', 'Save Game 1'],
      ['Connect', 'Connect Game 1'],
      ['Save', 'Save Game 2'],
      ['Connect anyway', 'Connect anyway Game 2'],
    ]);
    assert.equal(await page.getByRole('list').getByRole('listitem').count(), 2);
    assert.equal(await page.getByRole('searchbox', { name: 'Search the MUD list...' }).count(), 1);
    await page.close();
  });

  it('keeps the previous list when an update fails, and shows the new one when it succeeds', async () => {
    const page = await mount(harness, 'Home', { profiles: [] }, {
      answers: { catalog: [game(1), game(2)] },
      failures: { update_catalogue: 'could not fetch the catalogue: timed out' },
    });
    await page.click('button[role=tab]:has-text("MUD List")');
    await page.waitForSelector('.game-row');
    await page.click('button:has-text("Update list")');
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.locator('[role=alert]').textContent(), 'could not fetch the catalogue: timed out');
    assert.equal(await page.locator('.game-row').count(), 2);
    assert.ok(await page.locator('button:has-text("Update list")').isEnabled());
    await setBridge(page, { answers: { update_catalogue: 3, catalog: [game(1), game(2), game(3)] } });
    await page.click('button:has-text("Update list")');
    await page.waitForSelector('text=Updated: 3 games.');
    assert.equal(await page.locator('.game-row').count(), 3);
    assert.equal(await page.locator('[role=alert]').count(), 0);
    // Home also asks for the world files it cannot read; the list's own calls are these.
    assert.deepEqual((await callNames(page)).filter((n) => n !== 'catalog' && n !== 'unreadable_profiles'), ['update_catalogue', 'update_catalogue']);
    await page.close();
  });
});

describe('Home in the shell', () => {
  it('clones a world without a link into the next free name, links both, and opens the editor on the clone', async () => {
    const cave = world('Cave', { auto_login: true, login_commands: 'secret', triggers: [{ id: 't' }] });
    const listed = [cave, world('Cave (2)', { link: 'other' })];
    // What the store holds now: a running session saved a variable since the page listed the world.
    const stored = [{ ...cave, variables: [{ name: 'hp', value: '9' }] }, listed[1]];
    const answers = encodeURIComponent(JSON.stringify({ list_profiles: listed, get_settings: settings }));
    const page = await harness.open(`app:${answers}`);
    await page.waitForSelector('.world-row');
    await setBridge(page, { answers: { list_profiles: stored } });
    await page.locator('.world-row').first().locator('button:has-text("Clone")').click();
    await page.waitForSelector('.modal-title:has-text("Edit world")');
    const saves = (await calls(page)).filter((c) => c.name === 'save_profile').map((c) => c.stored ?? c.args.profile);
    const clone = saves.find((p) => p.name === 'Cave (3)');
    const original = saves.find((p) => p.name === 'Cave');
    assert.deepEqual([clone.link, clone.auto_login, clone.login_commands, clone.triggers], ['Cave', false, '', [{ id: 't' }]]);
    assert.deepEqual(original, { ...stored[0], link: 'Cave' }, 'the original changes only its link, over the stored copy');
    assert.equal(await page.inputValue('.modal input >> nth=0'), 'Cave (3)');
    await waitForCall(page, 'credential_status');
    await page.close();
  });
});
