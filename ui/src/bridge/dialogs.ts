// The shell's native dialogs, answered by the desktop shell itself through the bridge (never by
// a back-end command). Each resolves once the user has answered; closing a dialog counts as
// Cancel, or as no path for the file dialogs.
//
//   "plugin:dialog|message" {message, title?, kind?: "info" | "warning" | "error",
//                            buttons?: "ok" | "okCancel"}            -> "Ok" | "Cancel"
//   "plugin:dialog|open"    {title?, filters?: FileFilter[]}          -> one path, or null
//   "plugin:dialog|save"    {title?, defaultPath?, filters?}          -> one path, or null
//
// A filter's extensions are plain names without the dot ("json"); they match in any case.
import { invoke } from './invoke';

export type MessageKind = 'info' | 'warning' | 'error';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  return invoke<string>('plugin:dialog|message', { message: text, ...options, buttons: 'ok' }).then(() => undefined);
}

// True only when the user chose OK.
export async function confirm(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<boolean> {
  const answer = await invoke<string>('plugin:dialog|message', { message: text, ...options, buttons: 'okCancel' });
  return answer === 'Ok';
}

export function openFile(options: { title?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', options);
}

export function saveFile(
  options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {},
): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', options);
}
