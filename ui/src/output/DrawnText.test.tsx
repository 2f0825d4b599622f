// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { DrawnText } from './DrawnText';

afterEach(cleanup);

test('a huge cluster is drawn cut while the document keeps every character for copy and find', () => {
  const text = 'a' + '\u0301'.repeat(300_000) + ' and after';
  const { container } = render(<div><DrawnText text={text} /></div>);
  expect(container.textContent).toBe(text);
  const hidden = container.querySelectorAll('[hidden]');
  expect(hidden).toHaveLength(1);
  expect(hidden[0].textContent).toBe('\u0301'.repeat(300_000 - 31));
  const range = document.createRange();
  range.selectNodeContents(container);
  expect(range.toString()).toBe(text);
});

test('ordinary text is one text node', () => {
  const { container } = render(<div><DrawnText text="Hello, world." /></div>);
  expect(container.innerHTML).toBe('<div>Hello, world.</div>');
});
