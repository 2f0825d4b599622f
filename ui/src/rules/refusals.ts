// What the rule, timer and macro forms refuse before sending, and the back end's refusals put in the
// player's words, each naming the field it is about.
import { t } from '../i18n/i18n';
import type { Refusal } from '../blocks/refusal';

export const runOrderField = '[data-field=priority]';
export const patternField = '[data-field=pattern] input';

// The record reader keeps a run order in a 32-bit integer.
const runOrderMin = -2147483648;
const runOrderMax = 2147483647;

export function runOrderRefusal(priority: number): Refusal | null {
  if (!Number.isInteger(priority)) return { text: t('rule.errPriority'), field: runOrderField };
  if (priority < runOrderMin || priority > runOrderMax) return { text: t('rule.errPriorityRange'), field: runOrderField };
  return null;
}

// A fraction or a number too large where the reader wants a 32-bit integer: in these records that is only
// the run order. Any other failure is shown as the back end gave it, naming Save.
const fraction = /invalid type: floating point `[^`]*`, expected i32/;
const tooLarge = /invalid value: integer `[^`]*`, expected i32/;

export function explainSaveFailure(text: string): Refusal {
  if (fraction.test(text)) return { text: t('rule.errPriority'), field: runOrderField };
  if (tooLarge.test(text)) return { text: t('rule.errPriorityRange'), field: runOrderField };
  return { text, field: null };
}
