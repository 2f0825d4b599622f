// The connection prompts and the drift notice of the real session view.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { Session, world } from './session-page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const fp = 'ab:cd:ef';
const cert = (extra = {}) => ({ fingerprint: fp, subject: 'CN=mud.test', issuer: 'CN=Hobby CA', expires: '2030-01-01', changed: false, reason: 'unknown issuer', ...extra });
const dialog = (s) => s.page.locator('.modal');
const text = async (s) => (await dialog(s).textContent()) ?? '';

describe('certificate prompt', () => {
  const cases = [
    {
      title: 'a first certificate',
      pin: '', info: cert(),
      heading: 'Check this certificate', accept: 'Trust this certificate', acceptClass: 'primary', previous: false, selfSigned: false,
    },
    {
      title: 'a changed certificate after a pin',
      pin: '11:22', info: cert({ changed: true }),
      heading: 'The certificate for W has changed', accept: 'Trust the new certificate', acceptClass: 'danger', previous: true, selfSigned: false,
    },
    {
      title: 'a self-signed certificate',
      pin: '', info: cert({ issuer: 'CN=mud.test' }),
      heading: 'Check this certificate', accept: 'Trust this certificate', acceptClass: 'primary', previous: false, selfSigned: true,
    },
    {
      title: 'a certificate with an empty issuer and subject',
      pin: '', info: cert({ issuer: '', subject: '' }),
      heading: 'Check this certificate', accept: 'Trust this certificate', acceptClass: 'primary', previous: false, selfSigned: false,
    },
  ];
  for (const c of cases) {
    it(c.title, async () => {
      const s = await Session.open(harness, { worlds: [world({ tls: true, tls_pin: c.pin })] });
      await s.deliver({ kind: 'cert', info: c.info });
      assert.equal(await s.page.locator('.modal-title').textContent(), c.heading);
      const accept = s.page.locator(`.modal-actions button:text-is("${c.accept}")`);
      assert.equal(await accept.getAttribute('class'), c.acceptClass);
      assert.equal(await s.page.locator('.fingerprint.old').count(), c.previous ? 1 : 0);
      if (c.previous) assert.equal(await s.page.locator('.fingerprint.old').textContent(), c.pin);
      assert.equal((await text(s)).includes('It signed itself'), c.selfSigned);
      assert.equal((await text(s)).includes('Issued by'), c.info.issuer !== '');
      await s.close();
    });
  }

  it('a click selects the whole fingerprint', async () => {
    const s = await Session.open(harness);
    await s.deliver({ kind: 'cert', info: cert() });
    await s.page.locator('.fingerprint').click();
    assert.equal(await s.page.evaluate(() => window.getSelection()?.toString()), fp);
    await s.close();
  });

  it('declining leaves the tab idle; accepting pins and reconnects at once', async () => {
    const s = await Session.open(harness);
    await s.deliver({ kind: 'cert', info: cert() });
    await s.page.click('.modal-actions button:text-is("Do not connect")');
    assert.equal(await s.page.locator('.overlay').count(), 0);
    assert.match(await s.toolbar(), /Reconnect/);
    assert.equal((await s.connects()).length, 1);

    await (await s.button('Reconnect')).click();
    await s.deliver({ kind: 'cert', info: cert() });
    await s.page.click('.modal-actions button:text-is("Trust this certificate")');
    await s.page.clock.runFor(10);
    assert.deepEqual(await s.calls('set_tls_pin'), [{ name: 'W', fingerprint: fp }]);
    const connects = await s.connects();
    assert.equal(connects.length, 3);
    assert.equal(connects.at(-1).retry, false);
    assert.ok((await s.page.evaluate(() => window.__session.events)).includes('profilesChanged'));
    await s.close();
  });

  it('a failed pin closes the prompt, notes the error and does not connect', async () => {
    const s = await Session.open(harness, { errors: { set_tls_pin: 'Could not save W: disk full' } });
    await s.deliver({ kind: 'cert', info: cert() });
    await s.page.click('.modal-actions button:text-is("Trust this certificate")');
    await s.page.clock.runFor(10);
    assert.equal(await s.page.locator('.overlay').count(), 0);
    assert.deepEqual(await s.notes('error'), ['Could not save W: disk full']);
    assert.equal((await s.connects()).length, 1);
    await s.close();
  });
});

describe('TLS prompts', () => {
  const cases = [
    ['plaintext', 'Port 4000 is not using TLS', 'Connect without TLS', false],
    ['needstls', 'Port 4000 requires TLS', 'Turn on TLS and reconnect', true],
  ];
  for (const [kind, heading, go, enabled] of cases) {
    it(`"${kind}" asks, switches TLS and reconnects`, async () => {
      const s = await Session.open(harness);
      await s.deliver({ kind, port: 4000 });
      assert.equal(await s.page.locator('.modal-title').textContent(), heading);
      await s.page.click(`.modal-actions button:text-is("${go}")`);
      await s.page.clock.runFor(10);
      assert.deepEqual(await s.calls('set_tls'), [{ name: 'W', enabled }]);
      assert.equal((await s.connects()).length, 2);
      await s.close();
    });
  }

  it('"Change the port" opens the world editor and does not reconnect', async () => {
    const s = await Session.open(harness);
    await s.deliver({ kind: 'plaintext', port: 4000 });
    await s.page.click('.modal-actions button:text-is("Change the port")');
    assert.ok((await s.page.evaluate(() => window.__session.events)).includes('editWorld'));
    assert.equal((await s.connects()).length, 1);
    await s.close();
  });

  it('a failed switch closes the prompt with an error note', async () => {
    const s = await Session.open(harness, { errors: { set_tls: 'Could not save W.' } });
    await s.deliver({ kind: 'needstls', port: 4000 });
    await s.page.click('.modal-actions button:text-is("Turn on TLS and reconnect")');
    await s.page.clock.runFor(10);
    assert.equal(await s.page.locator('.overlay').count(), 0);
    assert.deepEqual(await s.notes('error'), ['Could not save W.']);
    assert.equal((await s.connects()).length, 1);
    await s.close();
  });
});

describe('drift notice', () => {
  const drift = { host: 'new.test', port: 5000, was_host: 'mud.test', was_port: 4000, has_login: true };

  it('holds an automatic login until "Keep mine"', async () => {
    const s = await Session.open(harness, { worlds: [world({ auto_login: true })], answers: { catalogue_drift: drift } });
    assert.equal(await s.page.locator('.modal-title').textContent(), 'W has moved');
    assert.match(await text(s), /new\.test:5000.*mud\.test:4000/s);
    assert.match(await text(s), /signs you in automatically/);
    assert.equal((await s.connects()).length, 0);
    await s.page.click('.modal-actions button:text-is("Keep mine")');
    await s.page.clock.runFor(10);
    assert.equal((await s.connects()).length, 1);
    await s.close();
  });

  const outcomes = [
    ['the new address, saved', [world({ auto_login: true })], 'Use the new address', 1, 1],
    ['the new address after the world went away', [], 'Use the new address', 0, 0],
  ];
  for (const [title, stored, button, saves, connects] of outcomes) {
    it(`an automatic login after ${title}`, async () => {
      const s = await Session.open(harness, {
        worlds: [world({ auto_login: true })],
        answers: { catalogue_drift: drift, list_profiles: stored.map((w) => ({ ...w })) },
      });
      await s.page.click(`.modal-actions button:text-is("${button}")`);
      await s.page.clock.runFor(10);
      const saved = await s.calls('save_profile');
      assert.equal(saved.length, saves);
      if (saves) assert.deepEqual([saved[0].profile.host, saved[0].profile.port], ['new.test', 5000]);
      assert.equal(await s.page.locator('.overlay').count(), 0);
      assert.equal((await s.connects()).length, connects);
      await s.close();
    });
  }

  it('closing the notice of a held login leaves the tab idle', async () => {
    const s = await Session.open(harness, { worlds: [world({ auto_login: true })], answers: { catalogue_drift: drift } });
    await s.page.mouse.click(5, 5);
    await s.page.clock.runFor(10);
    assert.equal(await s.page.locator('.overlay').count(), 0);
    assert.equal((await s.connects()).length, 0);
    assert.match(await s.toolbar(), /Reconnect/);
    await s.close();
  });

  it('a world without automatic login connects at once and still asks', async () => {
    const s = await Session.open(harness, { answers: { catalogue_drift: { ...drift, has_login: false } } });
    assert.equal((await s.connects()).length, 1);
    assert.equal(await s.page.locator('.modal-title').textContent(), 'W has moved');
    assert.doesNotMatch(await text(s), /signs you in automatically/);
    await s.close();
  });

  it('an address tab asks nothing', async () => {
    const s = await Session.open(harness, { worlds: [], target: { host: 'mud.test', port: 4000 }, answers: { catalogue_drift: drift } });
    await s.deliver({ kind: 'needstls', port: 4000 });
    await s.deliver({ kind: 'cert', info: cert() });
    assert.deepEqual(await s.calls('catalogue_drift'), []);
    assert.equal(await s.page.locator('.overlay').count(), 0);
    await s.close();
  });
});
