// When the session view tries to reconnect, and what it says meanwhile.
export const firstReconnectMs = 1000;
export const longestReconnectMs = 30000;
export const reconnectAttempts = 10;

// The wait before reconnection attempt n (from 1): doubling from 1 s, never above 30 s.
export function reconnectDelay(n: number): number {
  return Math.min(firstReconnectMs * 2 ** (n - 1), longestReconnectMs);
}

export function reconnectStatus(delayMs: number, n: number): string {
  return `Reconnecting in ${Math.round(delayMs / 1000)}s (attempt ${n})`;
}
