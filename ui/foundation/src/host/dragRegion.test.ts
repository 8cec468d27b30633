import { afterEach, expect, test, vi } from 'vitest';
import { fakeHost } from '../testing/fakeHost';
import { installDragRegions } from './dragRegion';

afterEach(() => {
  delete window.__KAVIX_HOST__;
  document.body.innerHTML = '';
});

test('inside the shell a press on a drag region moves the window, a double press maximises, a press on its button does neither', async () => {
  const host = fakeHost();
  host.answers.set('plugin:window|start_dragging', () => null);
  host.answers.set('plugin:window|internal_toggle_maximize', () => null);
  window.__KAVIX_HOST__ = host;
  document.body.innerHTML = '<header data-drag-region><button>Ayuda</button></header>';
  installDragRegions(document);
  const header = document.querySelector('header')!;
  const press = (target: Element, detail: number) =>
    target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail }));
  press(document.querySelector('button')!, 1);
  press(header, 1);
  press(header, 2);
  // The presses are handled in order along one path, so once the last one's command is sent, anything
  // the press on the button had started would have been sent before it.
  await vi.waitFor(() => expect(host.calls.map((c) => c.cmd)).toContain('plugin:window|internal_toggle_maximize'), {
    timeout: 3000,
  });
  expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
    ['plugin:window|start_dragging', { label: 'main' }],
    ['plugin:window|internal_toggle_maximize', { label: 'main' }],
  ]);
});
