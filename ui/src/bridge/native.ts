// The shell's side of the bridge, present only in the app's own top-level page: a call function
// bound to a per-run token that frames never see.
export interface NativeBridge {
  call(name: string, args: string): Promise<unknown>;
  automation: boolean;
}

declare global {
  interface Window {
    __braskBridge?: NativeBridge;
    __braskDeliver?: (deliveries: string) => void;
    __brask?: { invoke: unknown; Channel: unknown };
  }
}

export function nativeBridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__braskBridge;
}
