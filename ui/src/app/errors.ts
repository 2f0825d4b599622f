// Uncaught script errors and unhandled rejections go to the back end's log.
import { errorMessage, invoke } from '../bridge/invoke';

function report(text: string): void {
  try {
    invoke('log_ui_error', { text }).catch(() => {});
  } catch {
    // Reporting a failure must never raise another.
  }
}

export function errorText(event: ErrorEvent): string {
  const file = event.filename ? event.filename.split('/').pop() || '?' : '?';
  return `uncaught: ${event.message} @ ${file}:${event.lineno}`;
}

export function rejectionText(reason: unknown): string {
  return `unhandled rejection: ${errorMessage(reason)}`;
}

export function installErrorReporting(target: Window = window): () => void {
  const onError = (event: ErrorEvent) => report(errorText(event));
  const onRejection = (event: PromiseRejectionEvent) => report(rejectionText(event.reason));
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}
