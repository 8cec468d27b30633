import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ConnectionState, DisconnectReason, RoomEvent } from 'livekit-client';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { isInCall } from '@ui/people/src';
import { CALL_PREFS_KEY, saveCallPrefs } from '../prefs/callPrefs';
import { shareToggle } from '../controls/ScreenShareControl';
import { disconnectOutcome } from './disconnect';
import { FakeCallRoom } from './fakeCallRoom';
import { HEARTBEAT_MS, useCallLifecycle } from './useCallLifecycle';

describe('disconnect reasons', () => {
  test.each([
    [DisconnectReason.CLIENT_INITIATED, false, { kind: 'none' }],
    [DisconnectReason.ROOM_DELETED, true, { kind: 'none' }],
    [undefined, true, { kind: 'none' }],
    [
      DisconnectReason.ROOM_DELETED,
      false,
      { kind: 'leave', toast: 'El anfitrión finalizó la reunión', tone: 'success', toDetail: true },
    ],
    [
      DisconnectReason.PARTICIPANT_REMOVED,
      false,
      { kind: 'leave', toast: 'El anfitrión te quitó de la llamada', tone: 'danger', toDetail: false },
    ],
    [
      DisconnectReason.DUPLICATE_IDENTITY,
      false,
      { kind: 'leave', toast: 'Entraste a esta reunión desde otro dispositivo', tone: 'info', toDetail: false },
    ],
    [DisconnectReason.SERVER_SHUTDOWN, false, { kind: 'lost' }],
    [DisconnectReason.JOIN_FAILURE, false, { kind: 'lost' }],
    [undefined, false, { kind: 'lost' }],
  ])('reason %s with leaving %s', (reason, leaving, outcome) => {
    expect(disconnectOutcome(reason, leaving)).toEqual(outcome);
  });
});

describe('the call view lifecycle', () => {
  let room: FakeCallRoom;
  let fake: FakeClient;
  let feedback: ReturnType<typeof fakeFeedback>;
  let onLeave: ReturnType<typeof vi.fn<(toDetail: boolean) => void>>;
  let onLost: ReturnType<typeof vi.fn<() => void>>;
  let leaving: { current: boolean };
  let devices: MediaDeviceInfo[];

  beforeEach(() => {
    vi.useFakeTimers();
    room = new FakeCallRoom();
    room.open('PA_1');
    fake = new FakeClient(() => ({ data: null }));
    feedback = fakeFeedback();
    onLeave = vi.fn();
    onLost = vi.fn();
    leaving = { current: false };
    devices = [];
  });
  afterEach(() => {
    vi.useRealTimers();
    localStorage.clear();
  });

  const mount = () => {
    const wrapper = ({ children }: { children: ReactNode }) => <feedback.Provider>{children}</feedback.Provider>;
    return renderHook(
      () =>
        useCallLifecycle({
          room: room.room,
          client: fake.client,
          meetingId: 'm1',
          leaving,
          onLeave,
          onLost,
          listDevices: async () => devices,
        }),
      { wrapper },
    );
  };
  const calls = (name: string) => fake.queries.filter((q) => q.table === name).map((q) => q.values);
  const toasts = () => feedback.toast.mock.calls.map(([text, tone]) => [text, tone]);

  test('the in-call flag is set while the view is open', () => {
    const view = mount();
    expect(isInCall()).toBe(true);
    view.unmount();
    expect(isInCall()).toBe(false);
  });

  test('beats at once, on every connect and reconnect and every minute; ends the session on close', async () => {
    const view = mount();
    await act(async () => {});
    expect(calls('meeting_heartbeat')).toEqual([{ p_meeting: 'm1', p_sid: 'PA_1' }]);
    room.localParticipant.sid = 'PA_2';
    act(() => room.emit(RoomEvent.Reconnected));
    act(() => room.emit(RoomEvent.Connected));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(HEARTBEAT_MS);
    });
    expect(calls('meeting_heartbeat')).toHaveLength(4);
    expect(calls('meeting_heartbeat').slice(1)).toEqual(Array(3).fill({ p_meeting: 'm1', p_sid: 'PA_2' }));
    view.unmount();
    await act(async () => {});
    expect(calls('meeting_session_left')).toEqual([{ p_meeting: 'm1', p_sid: 'PA_2' }]);
    // The interval and listeners are gone: no beat after the close.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 2);
    });
    expect(calls('meeting_heartbeat')).toHaveLength(4);
    expect(room.listeners()).toBe(0);
  });

  test('a view that never beat (never connected) sends no session end; unloading sends the last id', async () => {
    room.state = ConnectionState.Connecting;
    const never = mount();
    await act(async () => {});
    never.unmount();
    await act(async () => {});
    expect(calls('meeting_heartbeat')).toEqual([]);
    expect(calls('meeting_session_left')).toEqual([]);

    room.state = ConnectionState.Connected;
    mount();
    await act(async () => {});
    act(() => {
      window.dispatchEvent(new Event('beforeunload'));
    });
    await act(async () => {});
    expect(calls('meeting_session_left')).toEqual([{ p_meeting: 'm1', p_sid: 'PA_1' }]);
  });

  test('a refused beat is a console warning with the word "latido"', async () => {
    fake.respond = () => ({ error: { message: 'No participas en esta reunión.', code: '42501' } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    mount();
    await act(async () => {});
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('latido'), 'No participas en esta reunión.');
    warn.mockRestore();
  });

  test.each([
    [DisconnectReason.ROOM_DELETED, 'El anfitrión finalizó la reunión', 'success', true],
    [DisconnectReason.PARTICIPANT_REMOVED, 'El anfitrión te quitó de la llamada', 'danger', false],
    [DisconnectReason.DUPLICATE_IDENTITY, 'Entraste a esta reunión desde otro dispositivo', 'info', false],
  ])('disconnected with reason %s: toast and leave', (reason, text, tone, toDetail) => {
    mount();
    act(() => room.emit(RoomEvent.Disconnected, reason));
    expect(toasts()).toEqual([[text, tone]]);
    expect(onLeave).toHaveBeenCalledWith(toDetail);
    expect(onLost).not.toHaveBeenCalled();
  });

  test('any other disconnect is the lost screen; the own leave reports nothing', () => {
    mount();
    act(() => room.emit(RoomEvent.Disconnected, DisconnectReason.SIGNAL_CLOSE));
    expect(onLost).toHaveBeenCalledTimes(1);
    leaving.current = true;
    act(() => room.emit(RoomEvent.Disconnected, DisconnectReason.ROOM_DELETED));
    expect(onLost).toHaveBeenCalledTimes(1);
    expect(onLeave).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });

  test('joins and leaves are told, except while reconnecting and for 5 s after it', () => {
    mount();
    const ana = { name: 'Ana', identity: 'u-ana' };
    act(() => room.emit(RoomEvent.ParticipantConnected, ana));
    act(() => room.emit(RoomEvent.ParticipantDisconnected, { name: '', identity: 'u-x' }));
    act(() => room.emit(RoomEvent.Reconnecting));
    room.state = ConnectionState.Reconnecting;
    act(() => room.emit(RoomEvent.ParticipantDisconnected, ana));
    room.state = ConnectionState.Connected;
    act(() => room.emit(RoomEvent.Reconnected));
    act(() => room.emit(RoomEvent.ParticipantConnected, ana));
    act(() => vi.advanceTimersByTime(4_999));
    act(() => room.emit(RoomEvent.ParticipantConnected, ana));
    act(() => vi.advanceTimersByTime(2));
    act(() => room.emit(RoomEvent.ParticipantDisconnected, ana));
    expect(toasts()).toEqual([
      ['Ana se unió', 'info'],
      ['Alguien salió', 'info'],
      ['Conexión recuperada', 'info'],
      ['Ana salió', 'info'],
    ]);
  });

  test('an unplugged chosen device falls back to the default and is forgotten; a default one says nothing', async () => {
    saveCallPrefs({ audioIn: 'mic-usb', videoIn: 'cam-1' });
    room.activeDevices = { audioinput: 'mic-usb', videoinput: 'default' };
    devices = [{ kind: 'audioinput', deviceId: 'default' } as MediaDeviceInfo];
    mount();
    await act(async () => {
      room.emit(RoomEvent.MediaDevicesChanged);
    });
    expect(room.switched).toEqual([{ kind: 'audioinput', id: 'default' }]);
    expect(JSON.parse(localStorage.getItem(CALL_PREFS_KEY)!)).toEqual({
      audio: true,
      video: true,
      hd: false,
      videoIn: 'cam-1',
    });
    expect(toasts()).toEqual([['Se desconectó el micrófono; usando el del sistema', 'info']]);
  });

  test('the shortcuts flip the microphone and camera and toggle the share; others are left alone', () => {
    mount();
    const shares = vi.fn();
    const unsubscribe = shareToggle.subscribe(shares);
    const press = (key: string, mods: KeyboardEventInit = { ctrlKey: true, shiftKey: true }) => {
      const e = new KeyboardEvent('keydown', { key, cancelable: true, ...mods });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(press('A')).toBe(true);
    expect(press('v')).toBe(true);
    expect(press('S')).toBe(true);
    expect(press('a', { ctrlKey: true })).toBe(false);
    expect(press('x')).toBe(false);
    expect(room.enabled).toEqual([
      { source: 'microphone', on: true },
      { source: 'camera', on: true },
    ]);
    expect(shares).toHaveBeenCalledTimes(1);
    unsubscribe();
  });
});
