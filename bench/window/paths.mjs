// Ways of drawing a scrolling output, each on its own in the real window under Xvfb: the program's
// document is replaced by a bare output of that kind, a coloured line is added every 1000/RATE ms for
// PATHS_SECONDS, and the CPU of all Brask processes plus the X server is read over that time. Drawing
// alone is measured: no React, no bridge, no rows store. Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/paths.mjs
// PATHS picks ways by name (see `ways`), PATHS_RATE the lines a second (50), PATHS_ENV extra variables for
// the program as NAME=VALUE,NAME=VALUE (say WEBKIT_DISABLE_COMPOSITING_MODE=1), PATHS_HOST the output's box
// as CSS (a small one shows how the cost follows the area).
import { loadavg } from 'node:os';
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { cpu, proc, tree, xServer } from './procs.mjs';

const seconds = Number(process.env.PATHS_SECONDS ?? 10);
const rate = Number(process.env.PATHS_RATE ?? 50);
const env = Object.fromEntries((process.env.PATHS_ENV ?? '').split(',').filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's own document scrolling, for two of the ways below.
const pageScroll = `
  host.remove();
  document.documentElement.style.overflowY = 'scroll';
  return (row) => {
    document.body.append(row);
    while (document.body.children.length > keep) document.body.firstChild.remove();
    document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight;
  };`;

// Each way's set-up, run in the page: it builds its output in `host` and returns add(text spans).
const ways = {
  // The rows flow in one window moved by a transform to the first drawn row; rows beyond the drawn
  // range leave the document.
  flow: `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;');
    const win = el('div', 'position:absolute;top:0;left:0;width:100%;');
    content.append(win); scroll.append(content); host.append(scroll);
    let first = 0, count = 0;
    return (row) => {
      win.append(row); count++;
      while (win.children.length > keep) { win.firstChild.remove(); first++; }
      win.style.transform = 'translateY(' + first * H + 'px)';
      content.style.height = count * H + 'px';
      scroll.scrollTop = scroll.scrollHeight;
    };`,
  // Each row at its own offset, so rows already drawn never move within the scrolled content.
  absolute: `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;');
    scroll.append(content); host.append(scroll);
    let count = 0;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
      content.style.height = count * H + 'px';
      scroll.scrollTop = scroll.scrollHeight;
    };`,
  // The same, the scrolled content in a layer of its own.
  'absolute-layer': `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;will-change:transform;');
    scroll.append(content); host.append(scroll);
    let count = 0;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
      content.style.height = count * H + 'px';
      scroll.scrollTop = scroll.scrollHeight;
    };`,
  // No native scrolling: rows at their own offsets in a layer the page moves with a transform.
  'moved-layer': `
    const view = el('div', 'overflow:hidden;height:100%;position:relative;');
    const content = el('div', 'position:absolute;top:0;left:0;right:0;will-change:transform;');
    view.append(content); host.append(view);
    let count = 0;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
      content.style.transform = 'translateY(' + Math.min(0, view.clientHeight - count * H) + 'px)';
    };`,
  // A canvas that moves its own pixels up a row and draws the new row; the rows themselves stay in the
  // document, visually hidden, for screen readers, selection and find.
  canvas: `
    const canvas = el('canvas', 'display:block;');
    const hidden = el('div', 'position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);');
    host.append(canvas, hidden);
    const dpr = devicePixelRatio || 1;
    canvas.width = host.clientWidth * dpr; canvas.height = host.clientHeight * dpr;
    canvas.style.width = host.clientWidth + 'px'; canvas.style.height = host.clientHeight + 'px';
    const g = canvas.getContext('2d');
    g.scale(dpr, dpr);
    g.font = '14px monospace'; g.textBaseline = 'top';
    const h = host.clientHeight;
    return (row) => {
      hidden.append(row);
      while (hidden.children.length > keep) hidden.firstChild.remove();
      g.save(); g.setTransform(1, 0, 0, 1, 0, 0);
      g.globalCompositeOperation = 'copy';
      g.drawImage(canvas, 0, -H * dpr);
      g.restore();
      g.fillStyle = '#111'; g.fillRect(0, h - H, host.clientWidth, H);
      let x = 8;
      for (const span of row.children) {
        g.fillStyle = span.style.color || '#ddd';
        g.fillText(span.textContent, x, h - H + 2);
        x += g.measureText(span.textContent).width;
      }
    };`,
  // One visible row's text changes in a scroll box whose content overflows; nothing scrolls or grows.
  'text-change': `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;');
    scroll.append(content); host.append(scroll);
    return (row) => {
      if (content.children.length < 60) { content.append(row); return; }
      content.children[10].replaceChildren(...row.childNodes);
    };`,
  // The same in a box that does not overflow, so it is no scrolling layer.
  'text-change-short': `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;');
    scroll.append(content); host.append(scroll);
    return (row) => {
      if (content.children.length < 20) { content.append(row); return; }
      content.children[10].replaceChildren(...row.childNodes);
    };`,
  // A scroll only: the content has a fixed, large height and nothing in it changes.
  'scroll-only': `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;height:400000px;');
    scroll.append(content); host.append(scroll);
    for (let i = 0; i < 20000; i += 1) { if (i % 250 === 0) { const m = el('div', 'position:absolute;left:0;top:' + i * H + 'px'); m.textContent = 'mark ' + i; content.append(m); } }
    let count = 0;
    return (row) => { count++; scroll.scrollTop = count * H; };`,
  // Rows appended below the visible area of a scroll box of fixed height: nothing on screen changes.
  'append-offscreen': `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;height:400000px;');
    scroll.append(content); host.append(scroll);
    let count = 60;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
    };`,
  // The same in a box that clips but does not scroll.
  'hidden-append': `
    const view = el('div', 'overflow:hidden;height:100%;position:relative;');
    const content = el('div', 'position:absolute;top:0;left:0;right:0;');
    view.append(content); host.append(view);
    let count = 60;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
    };`,
  // Rows appended below the visible area while the content grows, as a view that is read back pays.
  'grow-only': `
    const scroll = el('div', 'overflow-y:auto;height:100%;');
    const content = el('div', 'position:relative;width:100%;');
    scroll.append(content); host.append(scroll);
    let count = 0;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
      content.style.height = count * H + 'px';
    };`,
  // The rows moved up by their container's `top` in a box that clips but does not scroll (no layer).
  'hidden-move': `
    const view = el('div', 'overflow:hidden;height:100%;position:relative;');
    const content = el('div', 'position:absolute;top:0;left:0;right:0;');
    view.append(content); host.append(view);
    let count = 0;
    return (row) => {
      row.style.cssText += 'position:absolute;left:0;right:0;top:' + count * H + 'px';
      content.append(row); count++;
      while (content.children.length > keep) content.firstChild.remove();
      content.style.top = Math.min(0, view.clientHeight - count * H) + 'px';
    };`,
  // The rows flow in the document of a frame that fills the box, and that document scrolls.
  'frame-scroll': `
    const frame = el('iframe', 'border:0;width:100%;height:100%;display:block;');
    host.append(frame);
    const doc = frame.contentDocument;
    doc.open(); doc.write('<!doctype html><body style="margin:0;background:#111;color:#ddd;font:14px/19px monospace;"></body>'); doc.close();
    const body = doc.body;
    return (row) => {
      body.append(doc.importNode(row, true));
      while (body.children.length > keep) body.firstChild.remove();
      doc.scrollingElement.scrollTop = doc.scrollingElement.scrollHeight;
    };`,
  // The rows flow in the page's own document, which scrolls.
  'page-scroll': pageScroll,
  // The same in a document stripped of the program's style sheets.
  'bare-page-scroll': `for (const e of document.querySelectorAll('style, link[rel=stylesheet]')) e.remove();` + pageScroll,
  // One small block changes colour and nothing else: what any painted frame costs at least.
  dot: `
    const dot = el('div', 'position:absolute;left:8px;top:8px;width:8px;height:8px;background:#e06c75;');
    host.append(dot);
    let n = 0;
    return () => { dot.style.background = ++n % 2 ? '#98c379' : '#e06c75'; };`,
  // Nothing added: what the bare page costs over the same time.
  none: `return () => {};`,
};

const scene = (way) => `
  const H = 19, keep = 80;
  document.body.replaceChildren();
  document.body.style.cssText = 'margin:0;background:#111;color:#ddd;font:14px/19px monospace;';
  const el = (tag, css) => { const e = document.createElement(tag); e.style.cssText = css; return e; };
  const host = el('div', ${JSON.stringify(process.env.PATHS_HOST ?? 'position:absolute;left:0;top:40px;right:0;bottom:40px;')});
  document.body.append(host);
  const add = (() => { ${ways[way]} })();
  const colours = ['#e06c75', '#98c379', '#61afef', '#c678dd', '#ddd'];
  let n = 0;
  const line = () => {
    const row = el('div', 'white-space:pre;height:' + H + 'px;');
    for (let k = 0; k < 3; k++) {
      const span = document.createElement('span');
      span.style.color = colours[(n + k) % colours.length];
      span.textContent = (k ? ' ' : '') + 'word'.repeat(1 + ((n + k) % 5)) + ' and line ' + n + ' of the trickle,';
      row.append(span);
    }
    n++;
    add(row);
  };
  for (let i = 0; i < 60; i++) line();
  window.__paths = { line };`;

const chosen = (process.env.PATHS ?? Object.keys(ways).join(',')).split(',');
const x = xServer();
const xCpu = () => (x ? cpu([proc(x.pid)].filter(Boolean), { own: true }) : 0);
for (const way of chosen) {
  if (!ways[way]) throw new Error(`no way named ${way} (${Object.keys(ways).join(', ')})`);
  const home = makeHome();
  let app;
  try {
    app = await App.start(home, { env });
    await app.setWindowRect({ width: 1000, height: 700 });
    const root = app.driver.pid;
    const brask = () => cpu(tree(root, { withRoot: false }).filter((p) => p.comm !== 'WebKitWebDriver'));
    await app.execute(scene(way));
    await sleep(2000);
    await app.execute(`window.__paths.timer = setInterval(window.__paths.line, ${1000 / rate})`);
    await sleep(1000);
    const b0 = brask();
    const x0 = xCpu();
    await sleep(seconds * 1000);
    const b = brask() - b0;
    const xs = xCpu() - x0;
    await app.execute('clearInterval(window.__paths.timer)');
    console.log(
      `${way.padEnd(15)} ${rate} lines/s for ${seconds} s: ${(b + xs).toFixed(2)} s CPU (Brask ${b.toFixed(2)}, X server ${xs.toFixed(2)})` +
        `${Object.keys(env).length ? ` with ${process.env.PATHS_ENV}` : ''} (load ${loadavg()[0].toFixed(1)})`,
    );
  } finally {
    await app?.stop();
    home.remove();
  }
}
