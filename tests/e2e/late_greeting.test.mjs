// Games as a MUSH player meets them, in the real window: a game that greets late sees one connection per
// login and nothing it did not ask for; a line that opens with the separator goes as typed; a TAB from
// the game shows and copies as the spaces to its column stop; a prompt mark followed by a line end is one
// row.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { clickText, invoke, openWorld, reloadPage, texts, waitForText } from './page_actions.mjs';

const enter = '\uE007';
const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;
const rows = `${view} .game-output .row`;
const never = { expect: 'never sent', within_ms: 600000 };

let home;
let app;
const late = {};
let mush;
let quiet;

before(async () => {
  home = makeHome();
  // Silent first, as games are that wait to detect telnet or look up the player's address.
  for (const seconds of [1, 2, 4])
    late[seconds] = await Game.start({ steps: [{ pause_ms: seconds * 1000 }, { line: `Greeted after ${seconds} s.` }, never] });
  quiet = await Game.start({ steps: [never] });
  mush = await Game.start({
    steps: [
      { send: 'tab\tseparated\tcolumns\r\n' },
      // A prompt as PennMUSH ends it: GA, then a line end.
      { send: 'Sheet>' },
      { hex: 'fff90d0a' },
      { line: 'After the prompt.' },
      { expect: ";'s hat falls off", within_ms: 600000 },
      { line: 'Posed.' },
      never,
    ],
  });
  app = await App.start(home);
  await app.setTimeouts(60_000);
  const worlds = [
    ...[1, 2, 4].map((s) => ({ name: `Late ${s}`, port: late[s].port })),
    { name: 'Mush', port: mush.port },
    { name: 'Quiet', port: quiet.port },
  ];
  for (const w of worlds) assert.deepEqual(await invoke(app, 'save_profile', { profile: { host: '127.0.0.1', ...w } }), { ok: null });
  await reloadPage(app);
});

after(async () => {
  await app?.stop();
  for (const game of [...Object.values(late), mush, quiet]) game?.stop();
  home?.remove();
});

const opened = (game) => game.events.filter((e) => e.opened).length;
const sent = (game) => game.events.filter((e) => e.line !== undefined).map((e) => e.line);

test('a game that greets after 1, 2 or 4 s sees one connection per login and is sent nothing', async () => {
  for (const seconds of [1, 2, 4]) {
    await openWorld(app, `Late ${seconds}`);
    await waitForText(app, rows, `Greeted after ${seconds} s.`);
    assert.equal(opened(late[seconds]), 1, `one connection to the game greeting after ${seconds} s`);
    assert.deepEqual(sent(late[seconds]), []);
  }
  // Reconnect is a login like the first.
  const game = late[4];
  await app.execute(`document.querySelector(arguments[0] + ' .session-toolbar button[aria-label="Disconnect"]').click()`, [view]);
  await clickText(app, `${view} .session-toolbar button`, 'Reconnect');
  await app.waitFor(async () => (await texts(app, rows)).filter((t) => t === 'Greeted after 4 s.').length === 2);
  assert.equal(opened(game), 2);
  assert.deepEqual(sent(game), []);
});

test('while a game stays silent, a row says what the connection waits for', async () => {
  await openWorld(app, 'Quiet');
  const waiting = '127.0.0.1 has not said anything yet. Waiting for its greeting: some games first look up your address.';
  await app.waitFor(async () => (await texts(app, rows)).some((t) => t.startsWith(waiting)));
  assert.equal(opened(quiet), 1);
});

test("a TAB shows and copies as spaces to the next 8-column stop, a prompt's GA and line end make one row, and ;'s goes as typed", async () => {
  await openWorld(app, 'Mush');
  await waitForText(app, rows, 'After the prompt.');
  const shown = await texts(app, rows);
  const tabbed = 'tab     separated       columns';
  assert.ok(shown.includes(tabbed), JSON.stringify(shown));
  const at = shown.indexOf('Sheet>');
  assert.deepEqual(shown.slice(at, at + 2), ['Sheet>', 'After the prompt.']);

  // What Copy puts on the clipboard for a selection over the TAB row and the prompt row.
  const copied = await app.execute(
    `const rows = [...document.querySelectorAll(arguments[0])];
     const from = rows.find((r) => r.textContent.startsWith('tab'));
     const to = rows.find((r) => r.textContent === 'Sheet>');
     // As a drag makes it: a press in the output, then the selection.
     from.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
     const range = document.createRange();
     range.setStart(from.querySelector('.row-text').firstChild, 0);
     range.setEndAfter(to.querySelector('.row-text').lastChild);
     const selection = getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
     const data = new DataTransfer();
     from.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
     return data.getData('text/plain');`,
    [rows],
  );
  assert.equal(copied, `${tabbed}\nSheet>`);

  await app.waitFor(() => app.execute('return document.activeElement === document.querySelector(arguments[0])', [field]));
  await app.sendKeys(field, `;'s hat falls off${enter}`);
  await waitForText(app, rows, 'Posed.');
  assert.deepEqual(sent(mush), [";'s hat falls off"]);
});
