// Calls a named command of the back end with JSON arguments. Resolves with the command's parsed
// JSON result; rejects with the back end's error text (a string), unchanged.
import { nativeBridge } from './native';

export const noBridge = 'The Brask back end is not reachable from this page.';

// An Error's message, or any other thrown value as text.
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) throw noBridge;
  let answer: unknown;
  try {
    answer = await bridge.call(name, JSON.stringify(args));
  } catch (e) {
    throw errorMessage(e);
  }
  let parsed: { ok?: T; err?: string };
  try {
    parsed = JSON.parse(String(answer)) as { ok?: T; err?: string };
  } catch {
    throw `The back end gave an unreadable answer to ${name}.`;
  }
  if (typeof parsed.err === 'string') throw parsed.err;
  return parsed.ok as T;
}
