// The real session view in the harness: the bridge stand-in records commands, and events reach the real
// Channel as JSON text through window.__braskDeliver, as the shell delivers them.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { Session as Base, batch, line, world } from './session-page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const Session = { open: (options) => Base.open(harness, options) };

describe('reconnection', () => {
  it('backs off 1, 2, 4, 8, 16 then 30 s, then gives up after ten attempts', async () => {
    const s = await Session.open();
    const waits = [1, 2, 4, 8, 16, 30, 30, 30, 30, 30];
    for (let attempt = 1; attempt <= 10; attempt++) {
      await s.deliver({ kind: 'error', text: 'Connection refused.' });
      const wait = waits[attempt - 1];
      assert.equal(await s.status(), `Reconnecting in ${wait}s (attempt ${attempt})`);
      await s.page.clock.runFor(wait * 1000 - 10);
      assert.equal((await s.connects()).length, attempt, `attempt ${attempt} waits its full ${wait}s`);
      await s.page.clock.runFor(20);
      const connects = await s.connects();
      assert.equal(connects.length, attempt + 1);
      assert.equal(connects.at(-1).retry, true);
    }
    await s.deliver({ kind: 'error', text: 'Connection refused.' });
    assert.equal((await s.notes()).filter((n) => n === 'Reconnecting...').length, 10);
    assert.deepEqual((await s.notes('error')).slice(-1), ['Could not reconnect to W after 10 attempts.']);
    assert.equal(await s.status(), '');
    await s.page.clock.runFor(120_000);
    assert.equal((await s.connects()).length, 11);
    assert.match(await s.toolbar(), /Reconnect/);
    await s.close();
  });

  // After one failed reconnection the second waits 2 s; each case either brings the count back or stops.
  const cases = [
    ['a batch between errors brings back 1 s', { kind: 'batch', lines: [], pending: null }, 'Reconnecting in 1s (attempt 1)'],
    ['a routed line for an unknown pane counts as alive', { kind: 'routed', pane: 'nowhere', lines: [line('x')] }, 'Reconnecting in 1s (attempt 1)'],
  ];
  for (const [title, between, expected] of cases) {
    it(title, async () => {
      const s = await Session.open();
      await s.deliver({ kind: 'error', text: 'refused' });
      await s.page.clock.runFor(1000);
      await s.deliver(between);
      await s.deliver({ kind: 'error', text: 'refused' });
      assert.equal(await s.status(), expected);
      await s.close();
    });
  }

  const stops = [
    ['Stop', null],
    ['a certificate question', { kind: 'cert', info: { fingerprint: 'aa', subject: '', issuer: '', expires: '', changed: false, reason: '' } }],
    ['a plain-text answer', { kind: 'plaintext', port: 4000 }],
    ['a TLS-only port', { kind: 'needstls', port: 4000 }],
    ['switching auto-reconnect off', 'switch'],
    ['switching auto-reconnect off on an address tab', 'switch', { worlds: [], target: { host: 'mud.test', port: 23 } }],
  ];
  for (const [title, event, options] of stops) {
    it(`${title} cancels a waiting reconnection`, async () => {
      const s = await Session.open(options);
      await s.deliver({ kind: 'error', text: 'refused' });
      if (event === 'switch') await s.page.locator('.session-toolbar .toggle').click();
      else if (event) await s.deliver(event);
      else await (await s.button('Stop')).click();
      assert.equal(await s.status(), '');
      await s.page.clock.runFor(60_000);
      assert.equal((await s.connects()).length, 1);
      if (event === 'switch' && !options) assert.deepEqual(await s.calls('set_auto_reconnect'), [{ name: 'W', on: false }]);
      await s.close();
    });
  }

  it('stays idle after an error with auto-reconnect off, and after any orderly close', async () => {
    const off = await Session.open({ worlds: [world({ auto_reconnect: false })] });
    await off.deliver({ kind: 'error', text: 'refused' });
    await off.page.clock.runFor(60_000);
    assert.equal((await off.connects()).length, 1);
    assert.match(await off.toolbar(), /Reconnect/);
    await off.close();

    const on = await Session.open();
    await on.deliver({ kind: 'closed', text: 'Disconnected.' });
    await on.page.clock.runFor(60_000);
    assert.equal((await on.connects()).length, 1);
    assert.deepEqual(await on.notes('note'), ['Disconnected.']);
    await on.close();
  });

  it('an address tab keeps its own switch, which starts on and is not stored', async () => {
    const s = await Session.open({ worlds: [], target: { host: 'mud.test', port: 23 } });
    const connect = (await s.calls('connect'))[0];
    assert.equal(connect.host, 'mud.test');
    assert.equal(connect.port, 23);
    assert.equal(await s.page.locator('.session-toolbar input[type=checkbox]').isChecked(), true);
    await s.page.locator('.session-toolbar .toggle').click();
    assert.equal(await s.page.locator('.session-toolbar input[type=checkbox]').isChecked(), false);
    assert.deepEqual(await s.calls('set_auto_reconnect'), []);
    assert.equal(await s.page.locator('[aria-label="Triggers"]').count(), 0);
    await s.close();
  });
});

describe('channels', () => {
  it('ignores everything a replaced channel still says', async () => {
    const s = await Session.open();
    const first = await s.channel();
    await (await s.button('Disconnect')).click();
    await (await s.button('Reconnect')).click();
    assert.equal((await s.connects()).length, 2);
    const before = await s.notes();
    await s.deliver({ kind: 'batch', lines: [line('old output')], pending: null }, first);
    await s.deliver({ kind: 'closed', text: 'Disconnected.' }, first);
    await s.deliver({ kind: 'error', text: 'late failure' }, first);
    await s.deliver(null, first);
    await s.page.clock.runFor(60_000);
    assert.deepEqual(await s.notes(), before);
    assert.equal(await s.page.locator('.row:not(.note)').count(), 0);
    assert.equal((await s.connects()).length, 2);
    assert.equal(await s.page.locator('.session-toolbar [aria-label="Disconnect"]').count(), 1, 'still live');
    await s.close();
  });

  it('never reconnects a connection the player disconnected, whatever its channel says later', async () => {
    const s = await Session.open();
    await s.deliver(batch(['hello']));
    await (await s.button('Disconnect')).click();
    assert.deepEqual(await s.calls('disconnect'), [{ sid: 1 }]);
    await s.deliver({ kind: 'error', text: 'Disconnected from mud.test: the server stopped reading' });
    await s.deliver({ kind: 'closed', text: 'Disconnected.' });
    await s.deliver(null);
    await s.page.clock.runFor(60_000);
    assert.equal((await s.connects()).length, 1);
    assert.equal(await s.status(), '');
    assert.match(await s.toolbar(), /Reconnect/);
    // A connection started again afterwards reconnects after a failure as before.
    await (await s.button('Reconnect')).click();
    await s.deliver({ kind: 'error', text: 'refused' });
    assert.equal(await s.status(), 'Reconnecting in 1s (attempt 1)');
    await s.close();
  });

  const tlsOnly = 'Port 4000 only accepts encrypted (TLS) connections, so this connection has ended.';
  const ends = [
    ['a world tab, the loop ended', { worlds: [world()] }, true, true],
    ['a world tab, the loop goes on', { worlds: [world()] }, false, true],
    ['an address tab, the loop ended', { worlds: [], target: { host: 'mud.test', port: 4000 } }, true, false],
  ];
  for (const [title, options, ended, prompts] of ends) {
    it(`a TLS-only port: ${title}`, async () => {
      const s = await Session.open(options);
      await s.deliver({ kind: 'needstls', port: 4000 });
      if (ended) await s.deliver(null);
      assert.equal(await s.page.locator('.overlay').count(), prompts ? 1 : 0);
      assert.deepEqual(await s.notes('error'), ended ? [tlsOnly] : []);
      assert.equal(await s.page.locator('.session-toolbar [aria-label="Disconnect"]').count(), ended ? 0 : 1);
      await s.close();
    });
  }

  it('unmounting leaves no timer, walk or listener behind', async () => {
    const s = await Session.open();
    await s.deliver({ kind: 'error', text: 'refused' });
    await s.page.evaluate(() => window.__session.unmount());
    await s.page.clock.runFor(60_000);
    assert.equal((await s.connects()).length, 1);
    await s.page.keyboard.type('x');
    assert.equal(await s.page.locator('#unmounted').count(), 1);
    await s.close();
  });
});

describe('rows', () => {
  const trims = [
    ['the game output against the scrollback of 5', { settings: { scrollback_lines: 5 } }, null, '.game-output', 4],
    ['a pane against its own scrollback of 5', { worlds: [world({ panes: [{ name: 'chat', scrollback: 5 }] })] }, 'chat', '.edge-stack', 4],
  ];
  for (const [title, options, pane, where, kept] of trims) {
    it(`trims ${title}`, async () => {
      const s = await Session.open(options);
      for (let i = 0; i < 6; i++) {
        await s.deliver(pane ? { kind: 'routed', pane, lines: [line(`line ${i}`)] } : batch([`line ${i}`]));
      }
      await s.page.clock.runFor(100);
      const texts = await s.page.$$eval(`${where} .row:not(.note)`, (els) => els.map((e) => e.textContent));
      assert.deepEqual(texts, Array.from({ length: kept }, (_, i) => `line ${6 - kept + i}`));
      await s.close();
    });
  }

  it('applies the batches that came within a frame at once, in order, keeping only what the scrollback keeps', async () => {
    const s = await Session.open({ settings: { scrollback_lines: 20 } });
    await s.frame();
    const drawn = () => s.page.$$eval('.game-output .row:not(.note)', (els) => els.map((e) => e.textContent));
    const before = await drawn();
    await s.deliverAll(Array.from({ length: 60 }, (_, i) => batch([`line ${2 * i}`, `line ${2 * i + 1}`], `HP ${i}> `)));
    assert.deepEqual(await drawn(), before, 'nothing changes before the next frame');
    await s.frame();
    const rows = await drawn();
    assert.equal(rows.at(-1), 'HP 59> ');
    const lines = rows.slice(0, -1);
    assert.ok(lines.length <= 20 && lines.length >= 18, `kept ${lines.length}`);
    assert.deepEqual(lines, Array.from({ length: lines.length }, (_, i) => `line ${120 - lines.length + i}`));
    await s.close();
  });

  it('draws the pending prompt as the last row and replaces it with every batch', async () => {
    const s = await Session.open();
    await s.deliver(batch(['hello'], 'HP 10> '));
    await s.deliver(batch([], 'HP 9> '));
    await s.frame();
    const rows = await s.page.$$eval('.game-output .row', (els) => els.map((e) => [e.dataset.rowKey, e.textContent]));
    const [pendingKey, text] = rows.at(-1);
    assert.equal(text, 'HP 9> ');
    assert.equal(rows.length, 2);
    await s.deliver({ kind: 'closed', text: 'Disconnected.' });
    await s.frame();
    assert.equal(await s.page.locator(`[data-row-key="${pendingKey}"]`).count(), 0);
    await s.close();
  });
});
