// The desktop shell's native message and confirmation boxes, as the page's views use them.
import { confirm, message, type MessageKind } from '../bridge/dialogs';

export type { MessageKind };

export async function showMessage(text: string, kind: MessageKind): Promise<void> {
  try {
    await message(text, { kind });
  } catch {
    // A message box that cannot be shown has nowhere further to report to.
  }
}

// False also when the box could not be shown: nothing is done without a clear OK.
export async function confirmAction(text: string): Promise<boolean> {
  try {
    return await confirm(text);
  } catch {
    return false;
  }
}
