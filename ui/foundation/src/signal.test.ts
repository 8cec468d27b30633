import { describe, expect, test } from 'vitest';
import { createSignal } from './signal';

describe('a signal', () => {
  test('calls each current subscriber once per emit, and no longer after it unsubscribes', () => {
    const signal = createSignal();
    const calls: string[] = [];
    const endA = signal.subscribe(() => calls.push('a'));
    signal.subscribe(() => calls.push('b'));
    signal.emit();
    endA();
    signal.emit();
    expect(calls).toEqual(['a', 'b', 'b']);
  });

  test('the same function subscribed twice is called twice and ends each subscription alone', () => {
    const signal = createSignal();
    let count = 0;
    const listener = () => count++;
    const first = signal.subscribe(listener);
    signal.subscribe(listener);
    first();
    signal.emit();
    expect(count).toBe(1);
  });
});
