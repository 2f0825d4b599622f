// A mounted session view in the harness, with the shell's side of its event channels: the bridge stand-in
// records commands, and events reach the real Channel as JSON text through window.__braskDeliver.
const plain = { fg: { kind: 'default' }, bg: { kind: 'default' }, bold: false, dim: false, italic: false, underline: false, reverse: false };
export const line = (text, prompt = false) => ({ spans: [{ text, style: plain }], prompt });
export const batch = (texts, pending = null) => ({ kind: 'batch', lines: texts.map((t) => line(t)), pending: pending && line(pending, true) });
export const world = (extra = {}) => ({ name: 'W', host: 'mud.test', port: 4000, ...extra });

// One mounted session view with the shell's side of its channels.
export class Session {
  // `pageInit` runs in the page before its scripts (a render counter, say).
  static async open(harness, { worlds = [world()], target = { kind: 'profile', name: 'W' }, viewport, pageInit, ...rest } = {}) {
    const init = { worlds, target, name: 'W', layoutKey: `W-${Math.random()}`, ...rest };
    const page = await harness.open(`session:${encodeURIComponent(JSON.stringify(init))}`, viewport, { clock: true, init: pageInit });
    const session = new Session(page);
    await page.clock.runFor(10);
    // The dock is loaded when the view first shows it.
    await page.waitForSelector('.game-panel');
    return session;
  }

  constructor(page) {
    this.page = page;
    this.sent = new Map();
  }

  calls(name) {
    return this.page.evaluate((n) => window.__calls.filter((c) => c.name === n).map((c) => c.args), name);
  }

  async connects() {
    return [...(await this.calls('connect_profile')), ...(await this.calls('connect'))];
  }

  async channel(index = -1) {
    const all = await this.connects();
    return all.at(index).onEvent.__channel;
  }

  // Delivers an event (or the end mark, null) on a channel, numbered as the shell numbers them.
  async deliver(event, channel) {
    const ch = channel ?? (await this.channel());
    const n = this.sent.get(ch) ?? 0;
    this.sent.set(ch, n + 1);
    await this.page.evaluate(([c, k, e]) => window.__braskDeliver(JSON.stringify([e === null ? [c, k] : [c, k, e]])), [ch, n, event]);
    await this.page.clock.runFor(1);
  }

  // Several events in one delivery, as the shell sends what waited for the page, without moving page time.
  async deliverAll(events) {
    const ch = await this.channel();
    const n = this.sent.get(ch) ?? 0;
    this.sent.set(ch, n + events.length);
    const deliveries = events.map((e, i) => [ch, n + i, e]);
    await this.page.evaluate((d) => window.__braskDeliver(JSON.stringify(d)), deliveries);
  }

  // Rows change once a frame, and rows that follow a change closely wait for the output's pace (100 ms):
  // this much page time lets the last deliveries reach the screen.
  frame() {
    return this.page.clock.runFor(120);
  }

  async notes(cls) {
    await this.frame();
    return this.page.$$eval(`.game-panel .row.note${cls ? `.${cls}` : ''}`, (els) => els.map((e) => e.textContent));
  }

  toolbar() {
    return this.page.$eval('.session-toolbar', (el) => el.textContent);
  }

  status() {
    return this.page.$$eval('.session-status', (els) => els.map((e) => e.textContent).join(''));
  }

  async button(label) {
    return this.page.locator(`.session-toolbar [aria-label="${label}"], .session-toolbar button:text-is("${label}")`).first();
  }

  close() {
    return this.page.close();
  }
}

