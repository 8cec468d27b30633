import { act, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Backend } from '@ui/foundation/src/backend/service';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import type { Meeting, MeetingParticipant } from '@ui/meetings/src';
import { CALL_PREFS_KEY, DEFAULT_CALL_PREFS } from '../prefs/callPrefs';
import { DeviceSelect, deviceEntries } from './DeviceSelect';
import { PROBES, rateProbes, useConnectionCheck } from './hooks';
import { PreJoin } from './PreJoin';
import { testToneWav } from './testTone';

describe('connection check', () => {
  test.each([
    [[150, 250, 900], { state: 'fair', ms: 250 }],
    [[120.4, 90, 199.6], { state: 'good', ms: 120 }],
    [[null, 500, null], { state: 'poor', ms: 500 }],
    [[null, null, 449.4], { state: 'fair', ms: 449 }],
    [[null, null, null], { state: 'offline' }],
  ])('probe times %j give %j', (times, check) => {
    expect(rateProbes(times)).toEqual(check);
  });

  test('probes three times one after another, and again at every online or offline event', async () => {
    let running = 0;
    let most = 0;
    const probe = vi.fn(async () => {
      most = Math.max(most, ++running);
      await Promise.resolve();
      running -= 1;
      return 100;
    });
    const client = new FakeClient().client;
    const { result } = renderHook(() => useConnectionCheck(client, probe));
    expect(result.current).toEqual({ state: 'checking' });
    await vi.waitFor(() => expect(result.current).toEqual({ state: 'good', ms: 100 }));
    expect(probe).toHaveBeenCalledTimes(PROBES);
    expect(most).toBe(1);
    await act(async () => {
      window.dispatchEvent(new Event('online'));
    });
    await vi.waitFor(() => expect(probe).toHaveBeenCalledTimes(2 * PROBES));
  });
});

test('the test tone is a 0.7 s RIFF WAVE file of 33,644 bytes at 24,000 Hz, 16-bit mono', () => {
  const bytes = testToneWav();
  const view = new DataView(bytes.buffer);
  const text = (at: number, n: number) => String.fromCharCode(...bytes.slice(at, at + n));
  expect(bytes.length).toBe(33_644);
  expect([text(0, 4), text(8, 4), text(12, 4), text(36, 4)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
  expect(view.getUint32(4, true)).toBe(33_636);
  expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true)]).toEqual([1, 1, 24_000]);
  expect([view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([48_000, 2, 16]);
  expect(view.getUint32(40, true) / 2 / 24_000).toBeCloseTo(0.7);
  expect(view.getInt16(44, true)).toBe(0);
});

describe('device choices', () => {
  test('the default entry first, then real devices, unnamed ones numbered under the label', () => {
    const devices = [
      { deviceId: 'default', label: 'Predeterminado' },
      { deviceId: '', label: 'oculto' },
      { deviceId: 'a', label: 'USB' },
      { deviceId: 'b', label: '' },
    ];
    expect(deviceEntries(devices, 'Cámara')).toEqual([
      { value: '', label: 'Predeterminado del sistema' },
      { value: 'a', label: 'USB' },
      { value: 'b', label: 'Cámara 2' },
    ]);
  });

  test('without devices the select is disabled and says "No disponible"; an unlisted choice shows the first entry', () => {
    const { rerender } = render(
      <DeviceSelect label="Micrófono" icon={null} devices={[]} value="" onChange={() => {}} />,
    );
    expect(screen.getByRole('combobox')).toBeDisabled();
    expect(screen.getByRole('option')).toHaveTextContent('No disponible');
    rerender(
      <DeviceSelect
        label="Micrófono"
        icon={null}
        devices={[{ deviceId: 'x', label: 'X' }]}
        value="gone"
        onChange={() => {}}
      />,
    );
    expect(screen.getByRole('combobox')).toHaveValue('');
  });
});

describe('the lobby', () => {
  const meeting = { id: 'm1', title: 'Planificación', scheduled_start: null, scheduled_end: null } as Meeting;
  let rows: Partial<MeetingParticipant>[];
  let fake: FakeClient;

  beforeEach(() => {
    vi.stubGlobal('fetch', async () => new Response(null, { status: 204 }));
    rows = [];
    fake = new FakeClient((q) => (q.table === 'meeting_participants' ? { data: rows } : { data: null }));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  const client = () =>
    ({ ...fake.client, functionsUrl: new URL('http://backend.test/functions/v1') }) as unknown as Backend;
  const mount = (onJoin = vi.fn()) => {
    render(
      <BackendProvider client={client()}>
        <PreJoin meeting={meeting} initialPrefs={{ ...DEFAULT_CALL_PREFS }} busy={false} error={null} onJoin={onJoin} />
      </BackendProvider>,
    );
    return onJoin;
  };

  test('15 invited people show 12 chips and "+3", and the number already in the call', async () => {
    rows = Array.from({ length: 15 }, (_, i) => ({
      user_id: `u${i}`,
      role: 'participant',
      invited: true,
      joined_at: i < 2 ? '2026-12-26T10:00:00Z' : null,
      left_at: null,
    }));
    rows.push({ user_id: 'x', role: 'participant', invited: false, joined_at: '2026-12-26T10:00:00Z', left_at: null });
    mount();
    expect(await screen.findByText('Participantes (15)')).toBeInTheDocument();
    const chips = screen.getAllByTestId('participant-chip');
    expect(chips).toHaveLength(13);
    expect(chips[12]).toHaveTextContent('+3');
    expect(chips[0]).toHaveTextContent('Invitado');
    expect(screen.getByText(/personas están en la llamada/)).toHaveTextContent('3 personas están en la llamada');
    expect(fake.queries.find((q) => q.table === 'meeting_participants')).toMatchObject({
      columns: 'user_id,role,invited,joined_at,left_at',
      filters: { meeting_id: 'm1' },
    });
  });

  test('every change is saved; joining hands over the chosen preferences', async () => {
    const onJoin = mount();
    await userEvent.click(screen.getByRole('button', { name: 'Apagar cámara' }));
    await userEvent.click(screen.getByRole('checkbox', { name: /alta definición/ }));
    expect(JSON.parse(localStorage.getItem(CALL_PREFS_KEY)!)).toEqual({ audio: true, video: false, hd: true });
    expect(screen.getByText('Cámara apagada')).toBeInTheDocument();
    const button = screen.getByRole('button', { name: 'Unirme ahora' });
    await vi.waitFor(() => expect(button).toBeEnabled());
    await userEvent.click(button);
    expect(onJoin).toHaveBeenCalledWith({ audio: true, video: false, hd: true });
  });

  test('the connection line shows the quality; offline keeps the join button disabled', async () => {
    mount();
    expect(await screen.findByText(/Conexión buena \(\d+ ms\)/)).toBeInTheDocument();
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Failed to fetch');
    });
    await act(async () => {
      window.dispatchEvent(new Event('offline'));
    });
    expect(await screen.findByText('Sin conexión a internet')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Unirme ahora' })).toBeDisabled();
  });

  test('without a camera the preview says so, the microphone is asked alone, and closing stops it', async () => {
    const stopped: string[] = [];
    const track = (kind: string) => ({ kind, readyState: 'live', stop: () => stopped.push(kind) });
    const asked: MediaStreamConstraints[] = [];
    vi.stubGlobal('navigator', {
      ...navigator,
      onLine: true,
      mediaDevices: {
        enumerateDevices: async () => [],
        addEventListener: () => {},
        removeEventListener: () => {},
        getUserMedia: async (c: MediaStreamConstraints) => {
          asked.push(c);
          if (c.video) throw Object.assign(new Error('none'), { name: 'NotFoundError' });
          const tracks = [track('audio')];
          return { getTracks: () => tracks, getAudioTracks: () => tracks, getVideoTracks: () => [] };
        },
      },
    });
    const view = render(
      <BackendProvider client={client()}>
        <PreJoin
          meeting={meeting}
          initialPrefs={{ ...DEFAULT_CALL_PREFS }}
          busy={false}
          error={null}
          onJoin={() => {}}
        />
      </BackendProvider>,
    );
    expect(
      await screen.findByText('No se encontró la cámara. Conéctala o elige otro dispositivo.'),
    ).toBeInTheDocument();
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    expect(asked[1]).toEqual({ audio: expect.objectContaining({ echoCancellation: true, channelCount: 1 }) });
    expect(screen.getByText('Habla para probarlo')).toBeInTheDocument();
    view.unmount();
    expect(stopped).toEqual(['audio']);
  });
});
