// @vitest-environment jsdom
import { afterEach, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { KeyCapture } from './KeyCapture';

afterEach(cleanup);

const press = (init: KeyboardEventInit) => {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
};

it('KeyCapture leaves no listener behind once unmounted, while capturing or waiting for a release', () => {
  const onChange = vi.fn();
  const view = render(<KeyCapture value="" respectNumlock={false} onChange={onChange} />);
  fireEvent.click(view.getByRole('button'));
  expect(view.getByRole('button').textContent).toBe('Press a key… (Esc to cancel)');
  view.unmount();
  const event = press({ key: 'f', code: 'KeyF', ctrlKey: true });
  expect(onChange).not.toHaveBeenCalled();
  expect(event.defaultPrevented).toBe(false);

  const again = render(<KeyCapture value="" respectNumlock={false} onChange={onChange} />);
  fireEvent.click(again.getByRole('button'));
  press({ key: 'k', code: 'KeyK' });
  again.unmount();
  const up = new KeyboardEvent('keyup', { bubbles: true, cancelable: true, key: 'k', code: 'KeyK' });
  window.dispatchEvent(up);
  expect(up.defaultPrevented).toBe(false);
});

it('KeyCapture swallows only the release of the key it took', () => {
  const onChange = vi.fn();
  const view = render(<KeyCapture value="" respectNumlock={false} onChange={onChange} />);
  fireEvent.click(view.getByRole('button'));
  const taken = press({ key: ' ', code: 'Space' });
  expect(onChange).toHaveBeenCalledWith('Space');
  expect(taken.defaultPrevented).toBe(true);
  const otherUp = new KeyboardEvent('keyup', { bubbles: true, cancelable: true, key: 'a', code: 'KeyA' });
  window.dispatchEvent(otherUp);
  expect(otherUp.defaultPrevented).toBe(false);
  const up = new KeyboardEvent('keyup', { bubbles: true, cancelable: true, key: ' ', code: 'Space' });
  window.dispatchEvent(up);
  expect(up.defaultPrevented).toBe(true);
  const again = new KeyboardEvent('keyup', { bubbles: true, cancelable: true, key: ' ', code: 'Space' });
  window.dispatchEvent(again);
  expect(again.defaultPrevented).toBe(false);
});
