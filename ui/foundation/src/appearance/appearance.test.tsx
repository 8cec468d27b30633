import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { APPEARANCE_KEY, AppearanceProvider, useAppearance, type AppearanceValue } from '.';

// A controllable `prefers-color-scheme: dark` query.
function systemScheme(dark: boolean) {
  const listeners = new Set<(e: MediaQueryListEvent) => void>();
  const query = {
    matches: dark,
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_: string, fn: (e: MediaQueryListEvent) => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: (e: MediaQueryListEvent) => void) => listeners.delete(fn),
  };
  vi.spyOn(window, 'matchMedia').mockImplementation(() => query as unknown as MediaQueryList);
  return {
    listeners,
    set(next: boolean) {
      query.matches = next;
      act(() => listeners.forEach((fn) => fn({ matches: next } as MediaQueryListEvent)));
    },
  };
}

function mount() {
  let value!: AppearanceValue;
  function Probe() {
    value = useAppearance();
    return (
      <span>
        {value.appearance}/{value.resolved}
      </span>
    );
  }
  const view = render(
    <AppearanceProvider>
      <Probe />
    </AppearanceProvider>,
  );
  return { view, current: () => value };
}

const theme = () => document.documentElement.getAttribute('data-theme');

beforeEach(() => {
  localStorage.clear();
  document.documentElement.setAttribute('data-theme', 'light');
});
afterEach(() => localStorage.clear());

describe('AppearanceProvider', () => {
  test.each([
    [null, false, 'light/light', 'light'],
    ['', true, 'light/light', 'light'],
    ['dark', false, 'dark/dark', 'dark'],
    ['light', true, 'light/light', 'light'],
    ['system', true, 'system/dark', 'dark'],
    ['system', false, 'system/light', 'light'],
    ['purple', true, 'light/light', 'light'],
  ])('stored %j with a dark system %s gives %s', (stored, dark, shown, attribute) => {
    if (stored !== null) localStorage.setItem(APPEARANCE_KEY, stored);
    systemScheme(dark);
    mount();
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(theme()).toBe(attribute);
  });

  test('with "system" the window follows the operating system live, and stops listening when unmounted', () => {
    localStorage.setItem(APPEARANCE_KEY, 'system');
    const scheme = systemScheme(false);
    const { view } = mount();
    expect(theme()).toBe('light');
    scheme.set(true);
    expect(theme()).toBe('dark');
    scheme.set(false);
    expect(theme()).toBe('light');
    view.unmount();
    expect(scheme.listeners.size).toBe(0);
  });

  test('a fixed choice ignores the system', () => {
    localStorage.setItem(APPEARANCE_KEY, 'light');
    const scheme = systemScheme(false);
    mount();
    scheme.set(true);
    expect(theme()).toBe('light');
  });

  test('setAppearance stores the choice and applies it at once', () => {
    systemScheme(true);
    const { current } = mount();
    act(() => current().setAppearance('dark'));
    expect(localStorage.getItem(APPEARANCE_KEY)).toBe('dark');
    expect(theme()).toBe('dark');
    act(() => current().setAppearance('system'));
    expect(current().resolved).toBe('dark');
    act(() => current().setAppearance('light'));
    expect(theme()).toBe('light');
    expect(localStorage.getItem(APPEARANCE_KEY)).toBe('light');
  });
});

test('outside the provider the appearance is light and cannot be changed', () => {
  const { result } = renderHook(() => useAppearance());
  expect(result.current.appearance).toBe('light');
  expect(result.current.resolved).toBe('light');
  result.current.setAppearance('dark');
  expect(theme()).toBe('light');
  expect(localStorage.getItem(APPEARANCE_KEY)).toBeNull();
});
