// What a blind player hears of the game with Orca, the screen reader, running on the program's window: each
// new game line once and in order, a burst whole, a gagged line never, a repeated line twice, Orca's Ctrl
// cutting off what is still to be said; nothing with the switch off, and no change without a reader.
// Orca speaks through a private speech server whose voice writes each utterance to a log (orca.mjs).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { startAccessibilityBus, startReader } from './atspi.mjs';
import { startScreenReader } from './orca.mjs';
import { clickText, invoke, saveGaggingWorld } from './page_actions.mjs';

const floodLine = (i) => `Line ${i} of the flood, with some words to match.`;
const three = ['The first of three lines.', 'The second of three lines.', 'The third of three lines.'];
const hungry = 'You are hungry.';
const gagged = 'Secret: a line the world gags.';
const burst = 20;

let home;
let game;
let accessibility;
let reader;
let orca;
let app;

before(async () => {
  home = makeHome();
  game = await Game.start({
    steps: [
      { line: 'Welcome to the Hall.' },
      { expect: 'three', within_ms: 600000 },
      { line: three[0] },
      { pause_ms: 1500 },
      { line: three[1] },
      { pause_ms: 1500 },
      { line: three[2] },
      { expect: 'hunger', within_ms: 600000 },
      { line: hungry },
      { expect: 'again', within_ms: 600000 },
      { line: hungry },
      { expect: 'bell', within_ms: 600000 },
      { line: 'A bell rings.' },
      { line: gagged },
      { line: 'The bell stops.' },
      { expect: 'burst', within_ms: 600000 },
      { flood: burst, coloured: false },
      { expect: 'quiet', within_ms: 600000 },
      { line: 'Said with the switch off.' },
      { expect: 'loud', within_ms: 600000 },
      { line: 'Said with the switch on again.' },
      { expect: 'long', within_ms: 600000 },
      { flood: burst, coloured: false },
      { expect: 'after', within_ms: 600000 },
      { line: 'Said after the stop.' },
      { expect: 'never sent', within_ms: 600000 },
    ],
  });
  accessibility = await startAccessibilityBus(home);
  orca = await startScreenReader(home, accessibility);
  app = await App.start(home, { bus: accessibility.address, env: { NO_AT_BRIDGE: null } });
  await app.setTimeouts(60_000);
  await saveGaggingWorld(app, 'Hall', game.port);
  reader = await startReader(accessibility, 'brask');
});

after(async () => {
  await app?.stop();
  await orca?.stop();
  await accessibility?.stop();
  game?.stop();
  // KEEP_READER=DIR keeps what the speech server and Orca wrote, to read after a failure.
  if (process.env.KEEP_READER) orca?.keep(process.env.KEEP_READER);
  home?.remove();
});

const wait = 600_000;
// The page numbers its tabs from its load.
const sid = async () => (await invoke(app, 'shell:page_start')).ok.load * 65536 + 1;
// What the player types goes to the game as a command; typed keys are not used, since Orca hears those too and
// each key it hears cuts off its speech.
const send = async (text) => assert.deepEqual(await invoke(app, 'send', { sid: await sid(), text }), { ok: null });
const rowShown = (text) =>
  app.waitFor(() => app.execute(`return [...document.querySelectorAll('.game-output .row')].some((r) => r.textContent === arguments[0])`, [text]), wait);
const texts = () => orca.said().map((u) => u.text);
// How often a line was heard: the lines of one batch come in one utterance.
const heard = (line, from = 0) => texts().slice(from).reduce((n, t) => n + t.split(line).length - 1, 0);
const says = (line) => (u) => u.text.includes(line);

const speakLabel = 'Speak new game lines through the screen reader';
const speakSwitch = `.modal input[aria-label="${speakLabel}"]`;
async function openSettings() {
  await app.click('.tab-bar button[aria-label="Settings"]');
  await app.waitFor(() => app.execute('return !!document.querySelector(arguments[0])', [speakSwitch]), wait);
}
const switchOn = () => app.execute('return document.querySelector(arguments[0]).checked', [speakSwitch]);
// `focusSaid`: Orca says where the focus went when the dialog closes. That focus event comes from the web
// process, and a name the program sets at once can reach Orca while it still takes the focus in: such a name
// was lost. So the game goes on once Orca has said it, as a player hears it before going on.
async function closeSettings(button, { focusSaid = false } = {}) {
  const from = texts().length;
  await clickText(app, '.modal-actions button', button);
  await app.waitFor(() => app.execute('return !document.querySelector(".modal")'), wait);
  if (focusSaid) await orca.waitFor(says(focusSaid), 'Orca did not say where the focus went after the settings', from);
}
async function flipSwitch(want) {
  await openSettings();
  await app.click(`.modal label.toggle[title="${speakLabel}"]`);
  assert.equal(await switchOn(), want);
  await closeSettings('Save');
}

test('without a reader the switch is off and the window keeps its name', async () => {
  await openSettings();
  assert.equal(await switchOn(), false, 'no reader listens for names');
  await closeSettings('Cancel');
  await app.click(await app.execute(`return document.querySelector('.world-row button.primary')`));
  await rowShown('Welcome to the Hall.');
  const [frame] = (await reader.ask({ op: 'find', role: 'frame' })).found;
  assert.equal(frame.name, 'Brask');
});

test('with Orca on, three lines apart are each heard once, in order', async (t) => {
  const start = texts().length;
  t.after(() => t.diagnostic(`heard: ${JSON.stringify(orca.said().slice(start))}`));
  await orca.start();
  await openSettings();
  await app.waitFor(switchOn, wait).catch(() => assert.fail('the switch stayed off with Orca running'));
  // The focus was on the log when Orca started, and goes back to the Settings button.
  await closeSettings('Cancel', { focusSaid: 'Settings push button' });
  const from = texts().length;
  await send('three');
  await orca.waitFor(says(three[2]), 'the third line was not heard', from);
  const order = three.map((line) => texts().findIndex((t, i) => i >= from && t.includes(line)));
  for (const line of three) assert.equal(heard(line), 1, `"${line}" heard ${heard(line)} times: ${JSON.stringify(texts())}`);
  assert.ok(order.every((at, i) => i === 0 || at >= order[i - 1]), `out of order: ${JSON.stringify(texts().slice(from))}`);
  assert.equal(heard('Welcome to the Hall.'), 0, 'a line from before Orca started was heard');
});

test('a repeated line is heard twice, a gagged line never', async (t) => {
  const start = texts().length;
  t.after(() => t.diagnostic(`heard: ${JSON.stringify(orca.said().slice(start))}`));
  await send('hunger');
  await orca.waitFor(says(hungry), 'the hunger was not heard');
  await send('again');
  const from = texts().length;
  await orca.waitFor(says(hungry), 'the repeated hunger was not heard', from);
  await send('bell');
  await orca.waitFor(says('The bell stops.'), 'the bell was not heard');
  assert.equal(heard(hungry), 2, JSON.stringify(texts()));
  assert.equal(heard('A bell rings.'), 1, JSON.stringify(texts()));
  assert.equal(heard('Secret:'), 0, `the gagged line was heard: ${JSON.stringify(texts())}`);
});

// Every line of a burst in order, however many utterances it comes in.
function inOrder(from, lines) {
  const all = texts().slice(from).join(' ');
  let at = 0;
  for (const line of lines) {
    const found = all.indexOf(line, at);
    if (found < 0) return `"${line}" missing after ${JSON.stringify(all.slice(Math.max(0, at - 60), at))}`;
    at = found + line.length;
  }
  return null;
}

test('a 20-line burst is heard whole and in order', async (t) => {
  const start = texts().length;
  t.after(() => t.diagnostic(`heard: ${JSON.stringify(orca.said().slice(start))}`));
  const from = texts().length;
  await send('burst');
  await orca.waitFor(says(floodLine(burst - 1)), 'the end of the burst was not heard', from);
  const lines = Array.from({ length: burst }, (_, i) => floodLine(i));
  assert.equal(inOrder(from, lines), null);
  for (const line of lines) assert.equal(heard(line, from), 1, `"${line}" heard ${heard(line, from)} times`);
});

test('with the switch off Orca hears no game line; on again, it does', async (t) => {
  const start = texts().length;
  t.after(() => t.diagnostic(`heard: ${JSON.stringify(orca.said().slice(start))}`));
  await flipSwitch(false);
  await send('quiet');
  await rowShown('Said with the switch off.');
  await flipSwitch(true);
  await send('loud');
  await orca.waitFor(says('Said with the switch on again.'), 'the line after the switch went on again was not heard');
  assert.equal(heard('Said with the switch off.'), 0, 'heard with the switch off');
});

// A real key press on the display, as the player's: the window's accessibility bridge hands it to Orca first.
function pressKey(key) {
  return new Promise((ok, fail) => {
    const child = spawn('xdotool', ['key', key], { env: process.env, stdio: 'ignore' });
    child.once('exit', (code) => (code === 0 ? ok() : fail(new Error(`xdotool key ${key} ended with ${code}`))));
  });
}

test("Orca's Ctrl cuts off the rest of a burst", async (t) => {
  const start = texts().length;
  t.after(() => t.diagnostic(`heard: ${JSON.stringify(orca.said().slice(start))}`));
  // The speech is held on the burst's first utterance, so that the rest is still to be said when Ctrl comes.
  orca.hold(true);
  let cut;
  try {
    const from = texts().length;
    await send('long');
    cut = await orca.waitFor(says(floodLine(0)), 'the second burst was not heard', from);
    await pressKey('ctrl');
    // Orca speaks a key it hears after it has stopped speech, through the same server: once something is
    // said after the held utterance, the server has had the stop.
    await orca.waitFor(() => true, 'nothing was said after Ctrl', cut + 1);
  } finally {
    orca.hold(false);
  }
  await send('after');
  const next = await orca.waitFor(says('Said after the stop.'), 'the line after the stop was not heard', cut);
  const said = orca.said();
  assert.equal(said[cut].ended, false, `the utterance Ctrl cut ran to its end: ${said[cut].text}`);
  const between = said.slice(cut + 1, next).map((u) => u.text);
  assert.ok(!between.some((t) => t.includes('of the flood')), `the rest of the burst was said after Ctrl: ${JSON.stringify(between)}`);
});
