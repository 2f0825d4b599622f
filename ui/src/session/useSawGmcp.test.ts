// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, expect, test } from 'vitest';
import { gmcpStoreKey } from '../dock/placement';
import { useSawGmcp } from './useSawGmcp';

beforeEach(() => localStorage.clear());

test('useSawGmcp remembers per world, from the first message on, for every later session', () => {
  const first = renderHook(() => useSawGmcp('Riverbend'));
  expect(first.result.current.sawGmcp).toBe(false);
  act(() => first.result.current.heardGmcp());
  expect(first.result.current.sawGmcp).toBe(true);
  expect(localStorage.getItem(gmcpStoreKey('Riverbend'))).toBe('true');
  first.unmount();

  expect(renderHook(() => useSawGmcp('Riverbend')).result.current.sawGmcp).toBe(true);
  expect(renderHook(() => useSawGmcp('Moor')).result.current.sawGmcp).toBe(false);
  expect(renderHook(() => useSawGmcp('mud.test:4000')).result.current.sawGmcp).toBe(false);
});

test.each([
  ['nothing', null, false],
  ['true', 'true', true],
  ['another value', '"yes"', false],
  ['text that does not parse', '{', false],
])('useSawGmcp reads %s stored as %s', (_, stored, saw) => {
  if (stored !== null) localStorage.setItem(gmcpStoreKey('W'), stored);
  expect(renderHook(() => useSawGmcp('W')).result.current.sawGmcp).toBe(saw);
});
