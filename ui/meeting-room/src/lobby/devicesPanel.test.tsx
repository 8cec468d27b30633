import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RoomContext } from '@livekit/components-react';
import { Room } from 'livekit-client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { CALL_PREFS_KEY, saveCallPrefs } from '../prefs/callPrefs';
import { LiveDeviceSelect } from './DevicesPanel';

const devices = [
  { kind: 'audioinput', deviceId: 'default', label: 'Predeterminado', groupId: 'g' },
  { kind: 'audioinput', deviceId: 'mic-1', label: 'Micrófono interno', groupId: 'g' },
  { kind: 'audioinput', deviceId: 'mic-2', label: '', groupId: 'g' },
];

beforeEach(() => {
  vi.stubGlobal('isSecureContext', true);
  vi.stubGlobal('navigator', {
    userAgent: navigator.userAgent,
    mediaDevices: {
      enumerateDevices: async () => devices,
      addEventListener: () => {},
      removeEventListener: () => {},
    },
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

function mount(failure: Error | null = null) {
  const room = new Room();
  const active: Record<string, string> = { audioinput: 'mic-1' };
  const switched: unknown[][] = [];
  vi.spyOn(room, 'getActiveDevice').mockImplementation((kind) => active[kind]);
  vi.spyOn(room, 'switchActiveDevice').mockImplementation(async (kind, id, exact) => {
    switched.push([kind, id, exact]);
    if (failure) throw failure;
    active[kind] = id;
    return true;
  });
  const feedback = fakeFeedback();
  render(
    <feedback.Provider>
      <RoomContext.Provider value={room}>
        <LiveDeviceSelect kind="audioinput" label="Micrófono" icon={null} field="audioIn" />
      </RoomContext.Provider>
    </feedback.Provider>,
  );
  return { switched, toast: feedback.toast };
}

const stored = () => JSON.parse(localStorage.getItem(CALL_PREFS_KEY) ?? '{}') as Record<string, unknown>;

test('lists the real devices and switches the room to the chosen one as an exact choice, saving it', async () => {
  const { switched } = mount();
  const select = await screen.findByRole('combobox');
  await vi.waitFor(() => expect(screen.getAllByRole('option')).toHaveLength(3));
  expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
    'Predeterminado del sistema',
    'Micrófono interno',
    'Micrófono 2',
  ]);
  await userEvent.selectOptions(select, 'mic-2');
  expect(switched).toEqual([['audioinput', 'mic-2', true]]);
  expect(stored().audioIn).toBe('mic-2');
});

test('"Predeterminado del sistema" switches to the default device and forgets the stored choice', async () => {
  saveCallPrefs({ audioIn: 'mic-1' });
  const { switched } = mount();
  const select = await screen.findByRole('combobox');
  await vi.waitFor(() => expect(select).toHaveValue('mic-1'));
  await userEvent.selectOptions(select, '');
  expect(switched).toEqual([['audioinput', 'default', false]]);
  expect('audioIn' in stored()).toBe(false);
});

test('a device that cannot be used is a danger toast and the stored choice stays', async () => {
  saveCallPrefs({ audioIn: 'mic-1' });
  const { toast } = mount(Object.assign(new Error('busy'), { name: 'NotReadableError' }));
  const select = await screen.findByRole('combobox');
  await vi.waitFor(() => expect(screen.getAllByRole('option')).toHaveLength(3));
  await userEvent.selectOptions(select, 'mic-2');
  await vi.waitFor(() =>
    expect(toast).toHaveBeenCalledWith('El micrófono está en uso por otra aplicación o no responde.', 'danger'),
  );
  expect(stored().audioIn).toBe('mic-1');
});
