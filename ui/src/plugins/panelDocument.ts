// The self-contained document a plugin panel runs in: its policy, the theme variables, the runtime
// `window.client`, and the checks a message from the panel must pass before it leaves the host.

export const themeNames = [
  'bg', 'bg-2', 'surface', 'surface-2', 'border', 'text', 'text-bright', 'text-dim', 'accent', 'on-accent', 'warn',
  'danger', 'ok', 'font', 'font-size',
] as const;

// Measured in UTF-16 code units of the message's JSON text.
export const maxPanelMessage = 65_536;

export function readThemeVariables(root: Element = document.documentElement): Record<string, string> {
  const style = getComputedStyle(root);
  const vars: Record<string, string> = {};
  for (const name of themeNames) vars[`--brask-${name}`] = style.getPropertyValue(`--brask-${name}`).trim();
  return vars;
}

// The frame's canvas is drawn transparent only while the panel's colour scheme is the page's: with none
// declared the panel would be "normal" against the page's dark, and paint an opaque light box.
export function readColorScheme(root: Element = document.documentElement): string {
  const scheme = getComputedStyle(root).colorScheme.trim();
  return /^[a-z]+( [a-z]+)*$/.test(scheme) ? scheme : 'normal';
}

// The font family is the user's own text; "<" would let it end the style element.
export function themeStyleText(vars: Record<string, string>): string {
  return Object.entries(vars)
    .map(([name, value]) => `${name}: ${value.replaceAll('<', '\\3c ')};\n`)
    .join('');
}

export function panelPolicy(nonce: string): string {
  return [
    "default-src 'none'",
    `script-src 'nonce-${nonce}'`,
    "style-src 'unsafe-inline'",
    'img-src data:',
    'font-src data:',
    "form-action 'none'",
    "base-uri 'none'",
  ].join('; ');
}

export function newNonce(): string {
  return crypto.randomUUID().replaceAll('-', '');
}

// JSON that cannot close the script element it is written into.
export function scriptSafeJson(value: unknown): string {
  return JSON.stringify(value).replaceAll('<', '\\u003C');
}

// Runs inside the panel before the panel's own script. Only the embedding page may talk to it: a sibling
// frame's forged message or envelope would otherwise reach the panel and, through it, its plugin's Lua.
function runtime(messagesJson: string): string {
  return `(function () {
  var messages = ${messagesJson};
  var handlers = [];
  var listeners = [];
  function call(fn, value) {
    try { fn(value); } catch (e) { console.error(e); }
  }
  var client = {
    connected: false,
    plugin: {
      send: function (value) { window.parent.postMessage(value, '*'); },
      onMessage: function (fn) { handlers.push(fn); }
    },
    onConnection: function (fn) { listeners.push(fn); call(fn, client.connected); },
    t: function (key, values) {
      var text = Object.prototype.hasOwnProperty.call(messages, key) ? messages[key] : key;
      if (values) for (var name in values) text = String(text).split('{{' + name + '}}').join(String(values[name]));
      return text;
    },
    text: function (target, value) {
      var el = typeof target === 'string' ? document.getElementById(target) : target;
      if (!el) return;
      el.textContent = value === null || value === undefined ? '' : String(value);
    }
  };
  window.client = client;
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent) return;
    var data = event.data;
    if (data !== null && typeof data === 'object' && data.__braskEnv) {
      var env = data.__braskEnv;
      var vars = env.vars || {};
      for (var name in vars) document.documentElement.style.setProperty(name, vars[name]);
      if (env.messages) messages = env.messages;
      if (env.connected !== client.connected) {
        client.connected = env.connected;
        for (var i = 0; i < listeners.length; i++) call(listeners[i], env.connected);
      }
      return;
    }
    for (var j = 0; j < handlers.length; j++) call(handlers[j], data);
  });
})();`;
}

export const baseRule =
  'html,body{margin:0;padding:0;font:13px/1.4 system-ui,sans-serif;color:var(--brask-text);background:transparent}';

export interface PanelFiles {
  html: string;
  css: string;
  js: string;
}

export function buildPanelDocument(
  files: PanelFiles,
  messages: Record<string, string>,
  vars: Record<string, string>,
  nonce: string,
  colorScheme = 'normal',
): string {
  return [
    '<!doctype html><html><head>',
    '<meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="${panelPolicy(nonce)}">`,
    `<style>:root{color-scheme: ${colorScheme};\n${themeStyleText(vars)}}\n${baseRule}\n${files.css}</style>`,
    '</head><body>',
    files.html,
    `<script nonce="${nonce}">${runtime(scriptSafeJson(messages))}</script>`,
    `<script nonce="${nonce}">${files.js}</script>`,
    '</body></html>',
  ].join('\n');
}

// What of a message from the panel may reach the plugin: an object (arrays too) that writes as JSON of at
// most the limit, re-read so that only JSON values leave. Anything else is dropped.
export function acceptPanelMessage(data: unknown): { value: unknown } | null {
  if (data === null || typeof data !== 'object') return null;
  let text: string | undefined;
  try {
    text = JSON.stringify(data);
  } catch {
    return null;
  }
  if (text === undefined || text.length > maxPanelMessage) return null;
  return { value: JSON.parse(text) };
}

// The panel's strings: every key of any of its locale tables, looked up as page strings.
export function panelMessages(
  pluginId: string,
  tables: Record<string, Record<string, string>> | undefined,
  translate: (key: string) => string,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const table of Object.values(tables ?? {}))
    for (const key of Object.keys(table)) out[key] ??= translate(`plugin.${pluginId}.${key}`);
  return out;
}
