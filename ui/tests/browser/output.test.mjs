import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { countRenders, renders, resetRenders } from './renders.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const scroller = '.output-scroll';
const rowCount = (page) => page.locator('.output-rows .row').count();
const distanceFromBottom = (page) =>
  page.$eval(scroller, (el) => el.scrollHeight - el.scrollTop - el.clientHeight);
const scrollBy = (page, dy) =>
  page.$eval(scroller, (el, d) => {
    el.scrollTop += d;
    el.dispatchEvent(new Event('scroll'));
  }, dy);
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Viewport coordinates of the caret position before character `offset` of a row's text.
async function charPoint(page, key, offset) {
  return page.evaluate(
    ([k, o]) => {
      const text = document.querySelector(`[data-row-key="${k}"] .row-text`);
      const walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
      let left = o;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (left < node.data.length) {
          const range = document.createRange();
          range.setStart(node, left);
          range.setEnd(node, left + 1);
          const rect = range.getBoundingClientRect();
          return { x: rect.left + 1, y: rect.top + rect.height / 2 };
        }
        left -= node.data.length;
      }
      throw new Error(`no character ${o} in ${k}`);
    },
    [key, offset],
  );
}
const rowText = (n) => {
  let text = `row ${String(n).padStart(6, '0')} the quick brown fox jumps over the lazy dog`;
  if (n % 97 === 0) text += ' marker needle';
  return text;
};

describe('OutputView on 100,000 rows', () => {
  it('draws only the rows near the visible area and starts at the bottom', async () => {
    const page = await harness.open('output:100000');
    await settle(page);
    assert.ok((await rowCount(page)) < 100, `${await rowCount(page)} rows in the document`);
    assert.ok((await distanceFromBottom(page)) < 1);
    assert.equal(await page.locator('[data-row-key="k99999"]').count(), 1);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    await page.close();
  });

  it('follows appended lines, counts them while scrolled up, and jumps back', async () => {
    const page = await harness.open('output:100000');
    await settle(page);
    await page.evaluate(() => window.__out.append(5));
    await settle(page);
    assert.ok((await distanceFromBottom(page)) < 1, 'following keeps the newest line at the bottom');
    assert.equal(await page.locator('.jump-bottom').count(), 0);

    await scrollBy(page, -300);
    await settle(page);
    assert.equal(await page.locator('.jump-bottom').textContent(), 'Jump to bottom ↓');
    assert.deepEqual(await page.evaluate(() => window.__out.following), [false]);

    await page.evaluate(() => window.__out.append(1));
    await settle(page);
    assert.equal(await page.locator('.jump-bottom').textContent(), '1 new line ↓');
    await page.evaluate(() => window.__out.append(3));
    await settle(page);
    await page.evaluate(() => window.__out.append(2));
    await settle(page);
    assert.equal(await page.locator('.jump-bottom').textContent(), '6 new lines ↓');
    await page.evaluate(() => window.__out.trim(50));
    await settle(page);
    assert.equal(await page.locator('.jump-bottom').textContent(), '6 new lines ↓', 'trimming adds nothing');

    await page.click('.jump-bottom');
    await settle(page);
    assert.ok((await distanceFromBottom(page)) < 1);
    assert.equal(await page.locator('.jump-bottom').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__out.following), [false, true]);

    // Back within 40 px of the bottom also counts as following and resets the count.
    await scrollBy(page, -300);
    await page.evaluate(() => window.__out.append(2));
    await settle(page);
    await scrollBy(page, 10_000);
    await settle(page);
    await scrollBy(page, -20);
    await settle(page);
    assert.equal(await page.locator('.jump-bottom').count(), 0);
    await page.close();
  });

  it('finds rows, goes to the newest match and wraps', async () => {
    const page = await harness.open('output:100000');
    await settle(page);
    await page.keyboard.press('Control+f');
    const input = page.locator('.find-bar input');
    await input.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.closest('.find-bar') !== null), true);

    await input.fill('n');
    assert.equal(await page.locator('.find-status').textContent(), 'keep typing');
    assert.equal(await page.locator('.current-match').count(), 0);

    await input.fill('  NEEDLE ');
    const matches = Math.floor(99999 / 97) + 1;
    await page.waitForSelector('.current-match');
    assert.equal(await page.locator('.find-status').textContent(), `${matches} of ${matches}`);
    const last = `k${97 * (matches - 1)}`;
    assert.equal(await page.locator('.current-match').getAttribute('data-row-key'), last);
    const centred = await page.evaluate((k) => {
      const row = document.querySelector(`[data-row-key="${k}"]`).getBoundingClientRect();
      const area = document.querySelector('.output-scroll').getBoundingClientRect();
      return Math.abs(row.top + row.height / 2 - (area.top + area.height / 2));
    }, last);
    assert.ok(centred < 20, `match is ${centred}px from the middle`);
    assert.ok((await page.locator('.jump-bottom').count()) === 1, 'going to a match stops following');

    await input.press('Enter');
    await page.waitForSelector('[data-row-key="k0"].current-match');
    assert.equal(await page.locator('.find-status').textContent(), `1 of ${matches}`);
    await input.press('Shift+Enter');
    await page.waitForSelector(`[data-row-key="${last}"].current-match`);

    await input.fill('dragon');
    assert.equal(await page.locator('.find-status').textContent(), 'nothing');
    assert.equal(await page.locator('.find-bar button[title="Next (Enter)"]').isDisabled(), true);

    // Named by what they do, not by their glyphs; the count is told politely.
    assert.deepEqual(
      await page.locator('.find-bar button').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label'))),
      ['Previous', 'Next', 'Close'],
    );
    assert.equal(await page.getByRole('status').textContent(), 'nothing');

    await input.press('Escape');
    assert.equal(await page.locator('.find-bar').count(), 0);
    // Back to what had the focus before Ctrl+F, never the document.
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'output-scroll');
    await page.keyboard.press('Control+F');
    assert.equal(await page.locator('.find-bar input').inputValue(), '', 'closing forgets the query');
    await page.close();
  });

  it('leaves Ctrl+F alone while a dialog is open', async () => {
    const page = await harness.open('output:1000');
    await page.evaluate(() => {
      const overlay = document.createElement('div');
      overlay.className = 'overlay';
      document.body.append(overlay);
    });
    await page.keyboard.press('Control+f');
    await settle(page);
    assert.equal(await page.locator('.find-bar').count(), 0);
    await page.close();
  });

  it('copies a selection of drawn rows as lines', async () => {
    const page = await harness.open('output:100000');
    await settle(page);
    const a = await charPoint(page, 'k99990', 4);
    const b = await charPoint(page, 'k99992', 10);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.press('Control+c');
    const copies = await page.evaluate(() => window.__out.copies);
    assert.equal(copies.length, 1);
    assert.equal(copies[0].text, [rowText(99990).slice(4), rowText(99991), rowText(99992).slice(0, 10)].join('\n'));
    assert.equal(copies[0].prevented, true);
    await page.close();
  });

  it('copies across rows that scrolled out of the document', async () => {
    const page = await harness.open('output:100000');
    // Rows are measured after their first layout; press only once their places have stopped moving.
    await settle(page);
    await page.waitForTimeout(300);
    await settle(page);
    const a = await charPoint(page, 'k99995', 4);
    await page.mouse.click(a.x, a.y);
    await scrollBy(page, -19 * 400);
    await settle(page);
    await page.waitForTimeout(300);
    await settle(page);
    assert.equal(await page.locator('[data-row-key="k99995"]').count(), 0, 'the first end left the document');
    const top = await page.$eval('.output-rows .row:nth-child(30)', (el) => el.dataset.rowKey);
    const n = Number(top.slice(1));
    const b = await charPoint(page, top, 7);
    await page.keyboard.down('Shift');
    await page.mouse.click(b.x, b.y);
    await page.keyboard.up('Shift');
    await page.keyboard.press('Control+c');
    const copies = await page.evaluate(() => window.__out.copies);
    const expected = [rowText(n).slice(7)];
    for (let i = n + 1; i < 99995; i++) expected.push(rowText(i));
    expected.push(rowText(99995).slice(0, 4));
    const got = copies.at(-1).text.split('\n');
    assert.deepEqual([got.length, got[0], got.at(-1)], [expected.length, expected[0], expected.at(-1)]);
    assert.equal(copies.at(-1).text, expected.join('\n'));
    assert.ok(99995 - n > 300, `${99995 - n + 1} rows copied`);

    // The make-trigger menu counts the same lines.
    await page.mouse.click(b.x, b.y, { button: 'right' });
    const item = page.locator('.context-menu button');
    assert.equal(await item.textContent(), `Create a trigger from ${expected.length} lines`);
    await item.click();
    assert.deepEqual(await page.evaluate(() => window.__out.triggers), [expected.join('\n')]);
    assert.equal(await page.locator('.context-menu').count(), 0);
    await page.close();
  });

  it('leaves a one-row selection and a right click without selection to the browser', async () => {
    const page = await harness.open('output:1000');
    await settle(page);
    const a = await charPoint(page, 'k995', 4);
    const b = await charPoint(page, 'k995', 8);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 3 });
    await page.mouse.up();
    await page.keyboard.press('Control+c');
    const copies = await page.evaluate(() => window.__out.copies);
    assert.equal(copies.at(-1).prevented, false);

    await page.mouse.click(a.x, a.y);
    await settle(page);
    await page.mouse.click(a.x, a.y, { button: 'right' });
    assert.equal(await page.locator('.context-menu').count(), 0);
    await page.close();
  });
});

// A megabyte without a newline reaches the view as rows of 65,536 characters, then a blank line and a
// short one: the view draws a few of them at a time, guesses their heights close enough that following
// puts the last line on screen, keeps the blank line's height, and leaves no gap wherever it is scrolled.
describe('OutputView with rows of many thousand characters', () => {
  const long = 'x'.repeat(65536);
  const drawnChars = (page) => page.$$eval('.output-rows .row', (rows) => rows.reduce((n, r) => n + r.textContent.length, 0));
  const settled = async (page) => {
    for (let i = 0; i < 3; i++) await settle(page);
  };

  it('follows to the line after them with only a few of them in the document', async () => {
    const page = await harness.open('output:20');
    await settle(page);
    for (let i = 0; i < 16; i++) {
      await page.evaluate((text) => window.__out.appendTexts([text]), long);
      await settle(page);
    }
    await page.evaluate(() => window.__out.appendTexts(['', 'End of the long line.']));
    await settled(page);
    assert.ok((await distanceFromBottom(page)) < 1);
    const [blank, end, area] = await page.evaluate(() => [
      document.querySelector('[data-row-key="k36"]').getBoundingClientRect().toJSON(),
      document.querySelector('[data-row-key="k37"]').getBoundingClientRect().toJSON(),
      document.querySelector('.output-scroll').getBoundingClientRect().toJSON(),
    ]);
    assert.equal(await page.locator('[data-row-key="k37"]').textContent(), 'End of the long line.');
    assert.ok(end.top >= area.top && end.bottom <= area.bottom, `the last line at ${end.top}–${end.bottom}, the view ${area.top}–${area.bottom}`);
    assert.ok(blank.height > 0 && blank.height === end.height, `a blank line ${blank.height} px high, a line ${end.height}`);
    const chars = await drawnChars(page);
    assert.ok(chars <= 2 * long.length + 1000, `${chars} characters in the document`);
    await page.close();
  });

  it('leaves no gap in the visible area wherever the player scrolls', async () => {
    const page = await harness.open('output:20');
    await settle(page);
    await page.evaluate((text) => window.__out.appendTexts([...Array(16).fill(text), '', 'End of the long line.']), long);
    await settled(page);
    const height = await page.$eval(scroller, (el) => el.scrollHeight);
    for (const at of [0, 0.05, 0.3, 0.5, 0.77, 0.999]) {
      await page.$eval(scroller, (el, y) => {
        el.scrollTop = y;
        el.dispatchEvent(new Event('scroll'));
      }, Math.round(at * height));
      await settled(page);
      const gap = await page.evaluate(() => {
        const area = document.querySelector('.output-scroll').getBoundingClientRect();
        const boxes = [...document.querySelectorAll('.output-rows .row')].map((r) => r.getBoundingClientRect());
        if (!boxes.length) return 'no rows drawn';
        const top = Math.min(...boxes.map((b) => b.top));
        const bottom = Math.max(...boxes.map((b) => b.bottom));
        // The padding above the first row and below the last is no gap.
        const scroll = document.querySelector('.output-scroll');
        const atStart = scroll.scrollTop < 10;
        const atEnd = scroll.scrollHeight - scroll.scrollTop - scroll.clientHeight < 10;
        if (!atStart && top > area.top + 1) return `rows start at ${top}, the view at ${area.top}`;
        if (!atEnd && bottom < area.bottom - 1) return `rows end at ${bottom}, the view at ${area.bottom}`;
        return null;
      });
      assert.equal(gap, null, `scrolled to ${at}`);
      const chars = await drawnChars(page);
      assert.ok(chars <= 3 * long.length + 1000, `${chars} characters in the document at ${at}`);
    }
    await page.close();
  });
});

describe('OutputView at its cap, a line in and the oldest out', () => {
  it('draws and measures only the new row for each line', async () => {
    const page = await harness.open('output:2000', undefined, { init: countRenders });
    await settle(page);
    await page.waitForTimeout(200);
    await settle(page);
    for (const n of [1, 1, 3]) {
      await resetRenders(page);
      await page.evaluate((k) => window.__out.stream(k), n);
      await settle(page);
      await settle(page);
      const drawn = await renders(page);
      assert.equal(drawn.Row, n, `rows drawn for ${n} new: ${JSON.stringify(drawn)}`);
      assert.equal(drawn.OutputView, 1, `the view drew once for ${n} new: ${JSON.stringify(drawn)}`);
    }
    await page.close();
  });
  it('keeps what the reader looks at in place while old rows leave the head', async () => {
    const page = await harness.open('output:2000');
    await settle(page);
    await scrollBy(page, -2000);
    await settle(page);
    const row = () =>
      page.evaluate(() => {
        const area = document.querySelector('.output-scroll').getBoundingClientRect();
        const r = [...document.querySelectorAll('.output-rows .row')].find((el) => el.getBoundingClientRect().top >= area.top);
        return { key: r.dataset.rowKey, top: Math.round(r.getBoundingClientRect().top) };
      });
    // What the view shows once it has stopped moving: a loaded machine may take more than a frame to
    // render and measure a batch.
    const steady = async (read) => {
      let last = await read();
      for (let i = 0; i < 20; i++) {
        await settle(page);
        const now = await read();
        if (JSON.stringify(now) === JSON.stringify(last)) return now;
        last = now;
      }
      return last;
    };
    const reading = await steady(row);
    for (let i = 0; i < 3; i++) {
      await page.evaluate(() => window.__out.stream(50));
      await settle(page);
      // Rows have fractional heights and the scroll position whole pixels, so a pixel either way is
      // the same place; a row leaving without the anchor moves the view by a whole row.
      const now = await steady(row);
      assert.equal(now.key, reading.key, `after batch ${i}`);
      assert.ok(Math.abs(now.top - reading.top) <= 1, `after batch ${i}: top ${now.top}, was ${reading.top}`);
    }
    await page.$eval(scroller, (el) => {
      el.scrollTop = 0;
      el.dispatchEvent(new Event('scroll'));
    });
    await settle(page);
    const first = await steady(() =>
      page.evaluate(() => {
        const r = document.querySelector('.output-rows .row');
        const area = document.querySelector('.output-scroll').getBoundingClientRect();
        return { key: r.dataset.rowKey, top: r.getBoundingClientRect().top - area.top, want: window.__out.rows().at(0).key };
      }),
    );
    assert.deepEqual([first.key, first.top], [first.want, 8]);
    await page.close();
  });
});
