// Screen sharing from the control bar: the mode menu, the stop button, and the signal that the
// keyboard shortcut raises.
import { useEffect, useRef, useState } from 'react';
import { useLocalParticipant } from '@livekit/components-react';
import { ChevronUp, MonitorOff, MonitorUp } from 'lucide-react';
import { useFeedback } from '@ui/foundation/src/feedback';
import { cx } from '@ui/foundation/src/kit';
import { createSignal } from '@ui/foundation/src/signal';
import { modKeyLabel } from '@ui/foundation/src/platform';
import { describeMediaError, mentionsSettings, openPrivacySettings } from '../prefs/mediaErrors';
import { SHARE_MODES, buildScreenShareOptions, mediaCaps, type MediaCaps, type ShareMode } from '../prefs/mediaOptions';
import { ControlButton } from './ControlButton';

// The call's keyboard shortcut asks the control to start or stop sharing.
export const shareToggle = createSignal();

export function ScreenShareControl({ caps = mediaCaps }: { caps?: MediaCaps }) {
  const { localParticipant, isScreenShareEnabled: sharing } = useLocalParticipant();
  const { toast } = useFeedback();
  const [menuOpen, setMenuOpen] = useState(false);
  const [mode, setMode] = useState<ShareMode>('detail');
  const [systemAudio, setSystemAudio] = useState(false);
  const [busy, setBusy] = useState(false);
  const [settingsHint, setSettingsHint] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const state = useRef({ sharing, menuOpen });
  state.current = { sharing, menuOpen };

  useEffect(() => {
    if (!menuOpen) return;
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [menuOpen]);

  useEffect(() => {
    if (!caps.screenShare) return;
    const onToggle = () => {
      // Stopping a share only fails when it has already stopped.
      if (state.current.sharing) void localParticipant.setScreenShareEnabled(false).catch(() => {});
      else setMenuOpen((open) => !open);
    };
    return shareToggle.subscribe(onToggle);
  }, [caps.screenShare, localParticipant]);

  if (!caps.screenShare) {
    return (
      <span title="Este sistema no permite compartir pantalla desde la app">
        <ControlButton
          on={false}
          disabled
          onClick={() => {}}
          label="Compartir pantalla (no disponible en este sistema)"
          icon={<MonitorUp size={18} />}
        />
      </span>
    );
  }

  const choose = async (next: ShareMode) => {
    setMode(next);
    setBusy(true);
    setSettingsHint(null);
    try {
      if (state.current.sharing) await localParticipant.setScreenShareEnabled(false);
      const { capture, publish } = buildScreenShareOptions(next, systemAudio && caps.systemAudio);
      await localParticipant.setScreenShareEnabled(true, capture, publish);
      setMenuOpen(false);
    } catch (e) {
      const text = describeMediaError(e, 'screen');
      if (mentionsSettings(text)) setSettingsHint(text);
      if (!/cancel/i.test(text)) toast(text, 'danger');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div ref={box} className="relative">
      {sharing ? (
        <div className="flex overflow-hidden rounded-full bg-primary text-white">
          <button
            type="button"
            className="inline-flex h-11 items-center gap-2 px-4 text-sm font-semibold hover:bg-white/10"
            title={`Dejar de compartir (${modKeyLabel}⇧S)`}
            // Stopping a share only fails when it has already stopped.
            onClick={() => void localParticipant.setScreenShareEnabled(false).catch(() => {})}
          >
            <MonitorOff size={18} aria-hidden />
            Dejar de compartir
          </button>
          <button
            type="button"
            aria-label="Cambiar lo que compartes"
            title="Cambiar lo que compartes"
            className="inline-flex h-11 w-8 items-center justify-center border-l border-white/20 hover:bg-white/10"
            onClick={() => setMenuOpen((o) => !o)}
          >
            <ChevronUp size={16} aria-hidden />
          </button>
        </div>
      ) : (
        <ControlButton
          on={menuOpen}
          onClick={() => setMenuOpen((o) => !o)}
          label="Compartir pantalla"
          shortcut={`${modKeyLabel}⇧S`}
          icon={<MonitorUp size={18} />}
        />
      )}
      {menuOpen && (
        <div
          role="menu"
          className="absolute bottom-full left-1/2 z-30 mb-2 w-80 -translate-x-1/2 rounded-xl border border-white/10 bg-chrome-2 p-3 text-chrome-text shadow-xl"
        >
          <p className="mb-2 text-sm font-semibold">{sharing ? 'Cambiar lo que compartes' : 'Compartir pantalla'}</p>
          {SHARE_MODES.map((m) => (
            <button
              key={m.mode}
              type="button"
              role="menuitem"
              disabled={busy}
              onClick={() => void choose(m.mode)}
              className={cx(
                'mb-1 block w-full rounded-lg px-3 py-2 text-left disabled:opacity-55',
                m.mode === mode ? 'bg-primary/25' : 'hover:bg-white/10',
              )}
            >
              <span className="block text-sm font-semibold">{m.label}</span>
              <span className="block text-xs opacity-75">{m.hint}</span>
            </button>
          ))}
          {caps.systemAudio ? (
            <label className="mt-2 flex items-center gap-2 text-xs">
              <input type="checkbox" checked={systemAudio} onChange={(e) => setSystemAudio(e.target.checked)} />
              Compartir también el audio del equipo
            </label>
          ) : (
            <p className="mt-2 text-xs opacity-75">
              Este sistema no permite compartir el audio del equipo; sólo se comparte la imagen.
            </p>
          )}
          <p className="mt-2 text-xs opacity-75">
            Después eliges la pantalla completa o una ventana. Tu cámara sigue visible para los demás.
          </p>
          {settingsHint && (
            <button
              type="button"
              className="mt-2 text-xs font-semibold text-primary underline"
              onClick={() => void openPrivacySettings('screen')}
            >
              Abrir Ajustes del Sistema
            </button>
          )}
        </div>
      )}
    </div>
  );
}
