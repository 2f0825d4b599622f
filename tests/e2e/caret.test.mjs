// The command line's caret blinks while the player types and, after the desktop's
// gtk-cursor-blink-timeout without a key or a click, stops blinking, as a native field's does; the next
// key brings the blink back. The keys and the click are the X server's own (xdotool),
// as a player's are: WebDriver's go to the page past GTK. Seen on the X server's pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { greetingGame, startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage } from './page_actions.mjs';

const field = '.session-view:not([hidden]) input.command-line';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Between looks: uneven, so looks that each take about a blink cycle cannot keep meeting the same half.
const pause = () => sleep(50 + Math.random() * 400);

// A quick blink, as a desktop may set it, and a long timeout: on a loaded machine a look at the screen
// can take a second or two, the typed letters take many seconds to be seen in the field, and the blinks
// must be seen both ways many times before the caret rests.
const timeoutMs = 90_000;
const blinkLooksMs = 60_000;

const run = startsProgram({
  game: greetingGame,
  prepare: (home) => {
    mkdirSync(join(home.dirs.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(home.dirs.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), `[Settings]\ngtk-cursor-blink-time=1000\ngtk-cursor-blink-timeout=${timeoutMs / 1000}\n`);
  },
});

// Where the command line is on the screen; the window does not move meanwhile, so the looks at the
// screen and the keys need no call to the program and come often enough on a loaded machine to see both
// halves of a blink.
let box = null;
async function findArea() {
  const win = await run.app.windowRect();
  const r = await run.app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
    [field],
  );
  box = { ...r, x: win.x + r.x, y: win.y + r.y };
}

// A key or a click through the X server, at the command line.
const xInput = (args) => execFileSync('xdotool', ['mousemove', String(box.x + 40), String(box.y + Math.round(box.h / 2)), ...args]);
const xClick = () => xInput(['click', '1']);
const xKey = (...keys) => xInput(['key', ...keys]);

// The command line's pixels on the screen: a digest to tell pictures apart, and how many pixels are
// darker or lighter than the field's most common colour (the caret adds some).
async function picture() {
  const raw = execFileSync('import', ['-window', 'root', '-crop', `${box.w}x${box.h}+${box.x}+${box.y}`, '-depth', '8', 'rgb:-']);
  const counts = new Map();
  for (let i = 0; i + 2 < raw.length; i += 3) {
    const px = raw.readUIntBE(i, 3);
    counts.set(px, (counts.get(px) ?? 0) + 1);
  }
  const common = Math.max(...counts.values());
  return { digest: createHash('sha256').update(raw).digest('hex'), ink: raw.length / 3 - common };
}

// The distinct pictures seen for `ms` and in at least `looks` looks, so that a loaded machine, where
// a look is slow, cannot take a blinking caret for a still one.
async function watch(ms, looks) {
  const seen = new Map();
  for (let n = 0, end = Date.now() + ms; Date.now() < end || n < looks; n++, await pause()) {
    const p = await picture();
    seen.set(p.digest, p);
  }
  return [...seen.values()];
}

// Waits until two pictures have each come twice (the caret blinking), within `limit` ms; answers them.
// Twice, because on a loaded machine a look can now and then catch the window half drawn.
async function blinking(limit) {
  const seen = new Map();
  const twice = () => [...seen.values()].filter((s) => s.n >= 2).map((s) => s.p);
  for (const end = Date.now() + limit; Date.now() < end && twice().length < 2; await pause()) {
    const p = await picture();
    const s = seen.get(p.digest) ?? { p, n: 0 };
    s.n++;
    seen.set(p.digest, s);
  }
  return twice();
}

// Shift alone moves no caret, so the blinks go on as they were and the next one hides the caret; the
// timeout counts from it. Pressed while the caret shows, so that taking the next blink for a moved
// caret would end the count on the hidden half. Answers when.
async function shiftWhileShown(shown) {
  for (const end = Date.now() + 5000; Date.now() < end && (await picture()).digest !== shown.digest; );
  const at = Date.now();
  xKey('shift');
  return at;
}

// The pictures seen once the caret has been still for a while after the timeout that began at `from`.
async function rested(from) {
  await sleep(from + timeoutMs - Date.now());
  let still = [];
  for (const end = Date.now() + 60_000; Date.now() < end; ) {
    still = await watch(2500, 8);
    if (still.length === 1) break;
  }
  return still;
}

test('the caret blinks while the player types, then rests shown, and a key brings the blink back', async () => {
  assert.deepEqual(await invoke(run.app, 'save_profile', { profile: { name: 'Caret', host: '127.0.0.1', port: run.game.port } }), { ok: null });
  await reloadPage(run.app);
  await openWorld(run.app, 'Caret');
  await run.app.waitFor(() => run.app.execute('return !document.querySelector(arguments[0]).disabled', [field]));
  await findArea();
  xClick();
  // The caret between two letters, so that the rest is seen to put it back where it was.
  xKey('x', 'z', 'Left');
  await run.app.waitFor(() => run.app.execute('return document.querySelector(arguments[0]).value === "xz"', [field]));

  const blinks = await blinking(blinkLooksMs);
  assert.equal(blinks.length, 2, 'the caret blinks after a key');
  const [off, on] = [...blinks].sort((a, b) => a.ink - b.ink);
  assert.ok(on.ink > off.ink, 'one of the two pictures shows the caret');

  // Rested, from the timeout on: the same picture for a whole blink cycle and more, the one that shows
  // the caret, on every machine however loaded. A picture is told shown or hidden by its caret's ink,
  // not its digest: the rest may be drawn a pixel apart from the blink's pictures.
  const showsCaret = (p) => Math.abs(p.ink - on.ink) < Math.abs(p.ink - off.ink);
  const still = await rested(await shiftWhileShown(on));
  assert.equal(still.length, 1, 'the caret stops blinking after the timeout');
  assert.ok(showsCaret(still[0]), `the caret rests shown (ink: resting ${still[0].ink}, shown ${on.ink}, hidden ${off.ink})`);

  xKey('y');
  await run.app.waitFor(() => run.app.execute('return document.querySelector(arguments[0]).value === "xyz"', [field]));
  const again = await blinking(blinkLooksMs);
  assert.equal(again.length, 2, 'a key brings the blink back');
});
