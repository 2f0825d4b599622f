// The page benches' game lines: run in the page (`page.evaluate(installLines)`), it leaves
// window.__benchLines with `line()` (a numbered line of four coloured spans), `prompt` and `count()`.
export function installLines() {
  const colours = [1, 2, 3, 4, 5, 6, 9, 11, 14, 196, 33, 250];
  const style = (fg, bold) => ({ fg, bg: { kind: 'default' }, bold, dim: false, italic: false, underline: false, reverse: false });
  let n = 0;
  window.__benchLines = {
    line() {
      n += 1;
      const c = colours[n % colours.length];
      return {
        spans: [
          { text: `[${String(n).padStart(7, '0')}] `, style: style({ kind: 'default' }, false) },
          { text: 'A goblin ', style: style({ kind: 'indexed', i: c }, n % 3 === 0) },
          { text: 'swings at you and ', style: style({ kind: 'rgb', r: 200, g: (n * 7) % 255, b: 90 }, false) },
          { text: 'misses.', style: style({ kind: 'indexed', i: 2 }, false) },
        ],
        prompt: false,
      };
    },
    prompt: { spans: [{ text: 'HP 100/100 > ', style: style({ kind: 'indexed', i: 11 }, true) }], prompt: true },
    count: () => n,
  };
}

// Delivers `lines` game lines to the bench's session, one batch of one line every 200 ms, and ends
// 400 ms after the last; the page needs window.__bench (its channel and sequence) and installLines.
export function trickle(page, lines) {
  return page.evaluate(
    (n) =>
      new Promise((resolve) => {
        const { channel } = window.__bench;
        const { line } = window.__benchLines;
        let sent = 0;
        const timer = setInterval(() => {
          window.__braskDeliver(JSON.stringify([[channel, window.__bench.seq++, { kind: 'batch', lines: [line()], pending: null }]]));
          if (++sent === n) {
            clearInterval(timer);
            setTimeout(resolve, 400);
          }
        }, 200);
      }),
    lines,
  );
}
