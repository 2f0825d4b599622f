import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { callNames, calls, events, mount, release, setBridge, settings, waitForCall, waitForEvent, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const encodings = ['UTF-8', 'windows-1252', 'gb18030'];
const base = (extra = {}) => ({ answers: { list_encodings: encodings, get_settings: settings, list_profiles: [], ...extra } });
const field = (page, label) => page.getByLabel(label, { exact: true });
const save = (page) => page.click('.modal-actions button.primary');
const errorText = (page) => page.locator('[role=alert]').textContent();
const saved = async (page) => (await calls(page)).filter((c) => c.name === 'save_profile').map((c) => c.stored ?? c.args.profile);

async function newWorld(props = {}, bridge = base()) {
  return mount(harness, 'WorldEditor', { initial: null, existing: false, sid: null, ...props }, bridge);
}

describe('WorldEditor checks', () => {
  it('refuses a blank name first, then a blank host, then every port that is not 1 to 65535 in digits', async () => {
    const page = await newWorld();
    const cases = [
      ['   ', '', '23', 'Give the world a name.'],
      ['Cave', ' ', '23', 'Give the world a host.'],
      ...['0', '65536', '12.5', '', '1e3', '0x10'].map((port) => ['Cave', 'cave.example', port, 'Port must be 1 to 65535.']),
    ];
    for (const [name, host, port, message] of cases) {
      await field(page, 'Name').fill(name);
      await field(page, 'Host').fill(host);
      await field(page, 'Port').fill(port);
      await save(page);
      assert.equal(await errorText(page), message, `${name}|${host}|${port}`);
    }
    assert.deepEqual((await callNames(page)).filter((n) => n === 'save_profile' || n === 'list_profiles'), []);
    await field(page, 'Port').fill(' 23 ');
    await save(page);
    await waitForEvent(page, 'onSaved');
    const [record] = await saved(page);
    assert.deepEqual([record.name, record.host, record.port], ['Cave', 'cave.example', 23]);
    await page.close();
  });

  it('refuses a name another world has, for a new world and for a rename, and stores nothing', async () => {
    const taken = [world('Cave'), world('Moor')];
    for (const props of [{ initial: null, existing: false }, { initial: taken[1], existing: true }]) {
      const page = await newWorld({ ...props, sid: null }, base({ list_profiles: taken, credential_status: false }));
      await field(page, 'Name').fill('Cave');
      await field(page, 'Host').fill('cave.example');
      await save(page);
      await page.waitForSelector('[role=alert]');
      assert.equal(await errorText(page), 'You already have a world called "Cave". Give this one another name.');
      assert.deepEqual((await callNames(page)).filter((n) => /profile/.test(n) && n !== 'list_profiles' && n !== 'get_profile'), []);
      await page.close();
    }
  });
});

describe('WorldEditor saving', () => {
  it('keeps and saves the values of hidden fields', async () => {
    const initial = world('Cave', {
      tls: false, tls_pin: 'ab:cd', log_session: false, log_timestamps: true, auto_login: false, reconnect_login: true,
    });
    const page = await newWorld({ initial, existing: true }, base({ list_profiles: [initial], credential_status: false }));
    for (const hidden of ['Put the time on every line', "Sign in again on a reconnect I didn't ask for"]) {
      assert.equal(await page.getByTitle(hidden).count(), 0, hidden);
    }
    assert.equal(await page.getByText('Trusting a certificate you accepted').count(), 0);
    await page.getByTitle('Connect over TLS').check();
    assert.equal(await page.locator('.pin-line code').textContent(), 'ab:cd');
    await page.getByTitle('Connect over TLS').uncheck();
    await page.getByTitle('Keep a log of this world').check();
    assert.ok(await page.getByTitle('Put the time on every line').isChecked());
    await page.getByTitle('Keep a log of this world').uncheck();
    await save(page);
    await waitForEvent(page, 'onSaved');
    const [record] = await saved(page);
    assert.deepEqual(
      [record.tls, record.tls_pin, record.log_session, record.log_timestamps, record.reconnect_login],
      [false, 'ab:cd', false, true, true],
    );
    await page.close();
  });

  it('stores the world, then the login, then the encoding, and stops with the dialog open at a failure', async () => {
    const steps = ['save_profile', 'set_credentials', 'set_encoding'];
    for (const failing of [...steps, null]) {
      const bridge = base();
      bridge.failures = failing ? { [failing]: `${failing} broke` } : {};
      const page = await newWorld({ sid: 7 }, bridge);
      await field(page, 'Name').fill('Cave');
      await field(page, 'Host').fill('cave.example');
      await field(page, 'Login name').fill('bob');
      await field(page, 'Password').fill('pw');
      await field(page, 'Read this game as').selectOption('windows-1252');
      await save(page);
      if (failing && failing !== 'set_encoding') {
        await page.waitForSelector('[role=alert]');
        assert.equal(await errorText(page), `${failing} broke`);
        assert.equal((await events(page)).length, 0, 'the dialog stays open');
        const made = (await callNames(page)).filter((n) => steps.includes(n));
        assert.deepEqual(made, steps.slice(0, steps.indexOf(failing) + 1), failing);
      } else {
        await waitForEvent(page, 'onClose');
        const made = (await calls(page)).filter((c) => steps.includes(c.name));
        assert.deepEqual(made.map((c) => c.name), steps, 'a failed set_encoding is ignored');
        assert.deepEqual(made[1].args, { name: 'Cave', username: 'bob', password: 'pw' });
        assert.deepEqual(made[2].args, { sid: 7, name: 'windows-1252' });
        assert.deepEqual((await events(page)).map((e) => e.name), ['onSaved', 'onClose']);
      }
      await page.close();
    }
  });

  it('retries a new world after a failed login step as an edit of it, without a second taken-name refusal', async () => {
    const page = await newWorld({}, { ...base(), failures: { set_credentials: 'The system keychain is not available.' } });
    await field(page, 'Name').fill('Cave');
    await field(page, 'Host').fill('cave.example');
    await field(page, 'Password').fill('pw');
    await save(page);
    await page.waitForSelector('[role=alert]');
    // The world is stored now; the list says so.
    await setBridge(page, { answers: { list_profiles: (await saved(page)).slice(0, 1) }, failures: {} });
    await save(page);
    await waitForEvent(page, 'onSaved');
    const made = (await callNames(page)).filter((n) => ['save_profile', 'set_credentials', 'rename_profile'].includes(n));
    assert.deepEqual(made, ['save_profile', 'set_credentials', 'save_profile', 'set_credentials']);
    await page.close();
  });

  it('sends a login only as a whole while one is stored', async () => {
    // [stored login, typed name, typed password, what reaches set_credentials or the error shown]
    const cases = [
      ['new', '', 'pw', { username: '', password: 'pw' }],
      [true, 'bob', '', 'error'],
      [true, '', 'pw', 'error'],
      [true, 'bob', 'pw', { username: 'bob', password: 'pw' }],
      [true, '', '', null],
      [false, '', 'pw', { username: '', password: 'pw' }],
    ];
    for (const [stored, login, password, expected] of cases) {
      const initial = world('Cave');
      const props = stored === 'new' ? {} : { initial, existing: true };
      const page = await newWorld(props, base({ list_profiles: stored === 'new' ? [] : [initial], credential_status: stored === true }));
      if (stored === 'new') {
        await field(page, 'Name').fill('Cave');
        await field(page, 'Host').fill('cave.example');
      } else {
        await waitForCall(page, 'credential_status');
        const legend = stored ? '(saved)' : '(none)';
        await page.waitForSelector(`legend:has-text("${legend}")`);
        if (stored) assert.equal(await field(page, 'Password').getAttribute('placeholder'), 'leave blank to keep');
      }
      await field(page, 'Login name').fill(login);
      await field(page, 'Password').fill(password);
      await save(page);
      const label = `${stored} ${login}/${password}`;
      if (expected === 'error') {
        await page.waitForSelector('[role=alert]');
        assert.match(await errorText(page), /^A login is saved for this world: type both/, label);
        assert.deepEqual((await callNames(page)).filter((n) => n.startsWith('save') || n.startsWith('set_')), [], label);
      } else {
        await waitForEvent(page, 'onSaved');
        const sent = (await calls(page)).filter((c) => c.name === 'set_credentials').map((c) => c.args);
        assert.deepEqual(sent, expected ? [{ name: 'Cave', ...expected }] : [], label);
      }
      await page.close();
    }
  });

  it('changes only its own fields of the world as it is stored now', async () => {
    const initial = world('Cave', { host: 'old.example', variables: [] });
    const stored = { ...initial, variables: [{ name: 'hp', value: '9' }], timers: [{ id: 'kept' }] };
    const page = await newWorld({ initial, existing: true }, base({ list_profiles: [stored], credential_status: false }));
    await field(page, 'Host').fill('new.example');
    await save(page);
    await waitForEvent(page, 'onSaved');
    // Only the dialog's own keys travel; the back end lays them over the world as it is stored.
    const [call] = (await calls(page)).filter((c) => c.name === 'save_profile');
    for (const key of ['variables', 'timers', 'name']) assert.ok(!call.args.keys.includes(key), key);
    assert.deepEqual(await page.evaluate(() => window.__answers.list_profiles[0]), { ...stored, host: 'new.example' });
    await page.close();
  });

  it('renames with rename_profile, never with delete_profile', async () => {
    const initial = world('Cave', { triggers: [{ id: 't1' }] });
    const page = await newWorld({ initial, existing: true, sid: null }, base({ list_profiles: [initial], credential_status: true }));
    await field(page, 'Name').fill('Grotto');
    await save(page);
    await waitForEvent(page, 'onSaved');
    const made = (await calls(page)).filter((c) => /profile/.test(c.name) && !['list_profiles', 'get_profile'].includes(c.name));
    assert.deepEqual(made.map((c) => c.name), ['rename_profile']);
    assert.equal(made[0].args.from, 'Cave');
    assert.deepEqual(made[0].args.profile, { ...initial, name: 'Grotto' });
    await page.close();
  });

  it('saves palette and theme overrides as the switches say', async () => {
    const initial = world('Cave', { theme: 'light', palette: { ansi: Array(16).fill('#222222'), fg: '#eeeeee', bg: '#000000' } });
    const page = await newWorld({ initial, existing: true }, base({ list_profiles: [initial], credential_status: false }));
    assert.ok(await page.getByTitle('Use a different theme for this world').isChecked());
    assert.equal(await field(page, 'Theme').inputValue(), 'light');
    await page.getByTitle('Use a different theme for this world').uncheck();
    await page.getByTitle('Override the global palette for this world').uncheck();
    await save(page);
    await waitForEvent(page, 'onSaved');
    const [first] = await saved(page);
    assert.deepEqual([first.theme, first.palette], [null, null]);
    await page.close();

    // A new override starts from the settings' theme and palette.
    const fresh = await newWorld({}, base({ get_settings: { ...settings, theme: 'midnight' } }));
    await waitForCall(fresh, 'get_settings');
    await fresh.getByTitle('Use a different theme for this world').check();
    assert.equal(await field(fresh, 'Theme').inputValue(), 'midnight');
    await fresh.getByTitle('Override the global palette for this world').check();
    await field(fresh, 'Name').fill('New');
    await field(fresh, 'Host').fill('new.example');
    await save(fresh);
    await waitForEvent(fresh, 'onSaved');
    const [second] = await saved(fresh);
    assert.deepEqual([second.theme, second.palette], ['midnight', settings.palette]);
    await fresh.close();
  });

  it('offers the character sets by their names', async () => {
    const page = await newWorld();
    await waitForCall(page, 'list_encodings');
    assert.deepEqual(await field(page, 'Read this game as').locator('option').allTextContents(), [
      'Automatic (UTF-8, or what the game asks for)', 'Unicode (UTF-8)',
      'Western European (Windows-1252 / Latin-1)', 'Chinese, simplified (GB18030)',
    ]);
    await page.close();
  });

  it('disables Save and Delete while a call runs', async () => {
    const initial = world('Cave');
    const page = await newWorld({ initial, existing: true }, { ...base({ list_profiles: [initial], credential_status: false }), held: ['save_profile'] });
    await save(page);
    await waitForCall(page, 'save_profile');
    assert.deepEqual(
      [await page.locator('.modal-actions button.primary').isDisabled(), await page.locator('button.danger').isDisabled()],
      [true, true],
    );
    await release(page, 'save_profile');
    await waitForEvent(page, 'onSaved');
    await page.close();
  });
});

describe('WorldEditor credentials and delete', () => {
  it('shows what the keychain says after clearing, and keeps "saved" when clearing fails', async () => {
    const initial = world('Cave');
    for (const failing of [false, true]) {
      const bridge = base({ list_profiles: [initial], credential_status: true });
      const page = await newWorld({ initial, existing: true }, bridge);
      await page.waitForSelector('legend:has-text("(saved)")');
      await setBridge(page, { answers: { credential_status: false }, failures: failing ? { set_credentials: 'keychain error: locked' } : {} });
      await page.click('button:has-text("Clear saved credentials")');
      if (failing) {
        await page.waitForSelector('[role=alert]');
        assert.equal(await errorText(page), 'keychain error: locked');
        assert.ok(await page.locator('legend:has-text("(saved)")').isVisible());
      } else {
        await page.waitForSelector('legend:has-text("(none)")');
        assert.equal(await page.locator('button:has-text("Clear saved credentials")').count(), 0);
      }
      const cleared = (await calls(page)).find((c) => c.name === 'set_credentials');
      assert.deepEqual(cleared.args, { name: 'Cave', username: '', password: '' });
      await page.close();
    }
  });

  it('asks with the linked text only when another world shares the link, and stays open when deleting fails', async () => {
    const cases = [
      [[world('Cave', { link: 'Cave' })], /^Delete Cave\? This also removes its map/],
      [[world('Cave', { link: 'Cave' }), world('Cave (2)', { link: 'Cave' })], /^Delete Cave\? This removes its script databases and its saved password\. Its map is shared/],
    ];
    for (const [list, text] of cases) {
      const page = await newWorld({ initial: list[0], existing: true }, base({ list_profiles: list, credential_status: false }));
      await page.click('button.danger');
      await waitForEvent(page, 'onSaved');
      const asked = (await calls(page)).find((c) => c.name === 'plugin:dialog|message');
      assert.match(asked.args.message, text);
      assert.deepEqual((await calls(page)).find((c) => c.name === 'delete_profile').args, { name: 'Cave' });
      await page.close();
    }
    const page = await newWorld({ initial: world('Cave'), existing: true }, {
      ...base({ list_profiles: [world('Cave')], credential_status: false }),
      failures: { delete_profile: 'could not delete Cave: permission denied' },
    });
    await page.click('button.danger');
    await page.waitForSelector('[role=alert]');
    assert.equal(await errorText(page), 'could not delete Cave: permission denied');
    assert.deepEqual(await events(page), []);
    await page.close();
  });
});
