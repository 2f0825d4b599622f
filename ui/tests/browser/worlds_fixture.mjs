// Shared by the world-view page tests: a blank world record in its stored form, and mounting one view in the
// harness with the bridge stand-in's answers, failures and held calls.
export function world(name, extra = {}) {
  return {
    schema: 1, name, link: '', host: 'game.example', port: 4000, auto_login: false, tls: false, tls_pin: '',
    login_commands: '', triggers: [], aliases: [], timers: [], mud: '', variables: [], macros: [],
    respect_numlock: false,
    map: { id: '', name: '', exits: '', environment: '', desc: '', area: '', shape: 'square', fields: [] },
    vitals: { vitals: [] }, panes: [], disabled_plugins: [], approved_plugins: [], plugin_overrides: [], wires: [],
    log_session: false, log_timestamps: false, prompt_marks: true, encoding: null, auto_reconnect: true,
    reconnect_login: false, input: { stack_char: ';', speedwalk_prefix: '.' }, palette: null, theme: null,
    ...extra,
  };
}

export const settings = {
  language: 'en', theme: 'dark', keep_command: false, no_auto_dock: false, font_family: 'monospace',
  font_size: 14, scrollback_lines: 10000, stack_cap: 100, speedwalk_cap: 300,
  palette: { ansi: Array(16).fill('#101010'), fg: '#dddddd', bg: '#111111' }, bold_is_bright: true, log_level: 'info',
};

export async function setBridge(page, { answers = {}, failures = {}, held = [] } = {}) {
  await page.evaluate(
    ({ answers, failures, held }) => {
      Object.assign(window.__answers, answers);
      window.__errors = failures;
      for (const name of held) window.__held[name] = [];
    },
    { answers, failures, held },
  );
}

export async function mount(harness, view, props, bridge = {}) {
  const page = await harness.open('worlds');
  await setBridge(page, bridge);
  await page.evaluate(({ view, props }) => window.__mount(view, props), { view, props });
  return page;
}

export async function release(page, name) {
  await page.evaluate((name) => {
    const waiting = window.__held[name] ?? [];
    delete window.__held[name];
    for (const go of waiting) go();
  }, name);
}

// The calls the page made, without the dialog frame's log lines.
export function calls(page) {
  return page.evaluate(() => window.__calls.filter((c) => c.name !== 'log_ui'));
}

export function callNames(page) {
  return calls(page).then((list) => list.map((c) => c.name));
}

export function events(page) {
  return page.evaluate(() => window.__events);
}

// Waits until a call of that name has been made, and returns its arguments.
export async function waitForCall(page, name, nth = 0) {
  await page.waitForFunction(([name, nth]) => window.__calls.filter((c) => c.name === name).length > nth, [name, nth]);
  return (await calls(page)).filter((c) => c.name === name)[nth].args;
}

export function waitForEvent(page, name) {
  return page.waitForFunction((name) => window.__events.some((e) => e.name === name), name);
}
