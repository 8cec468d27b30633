// Spanish texts for camera, microphone and screen-capture errors, and the macOS privacy panes.
import { useCallback } from 'react';
import { useFeedback } from '@ui/foundation/src/feedback';
import { isDesktopShell, isMac } from '@ui/foundation/src/platform';

export type MediaErrorKind = 'camera' | 'microphone' | 'screen';

const NOUNS: Record<MediaErrorKind, string> = {
  camera: 'la cámara',
  microphone: 'el micrófono',
  screen: 'la grabación de pantalla',
};

const PANES: Record<MediaErrorKind, string> = {
  camera: 'Privacy_Camera',
  microphone: 'Privacy_Microphone',
  screen: 'Privacy_ScreenCapture',
};

// Inside the desktop shell on macOS the system, not the page, grants capture.
export const inMacShell = (): boolean => isMac && isDesktopShell();

export function describeMediaError(error: unknown, kind: MediaErrorKind, macShell: boolean = inMacShell()): string {
  const name =
    error && typeof error === 'object' && typeof (error as { name?: unknown }).name === 'string'
      ? (error as { name: string }).name
      : '';
  const noun = NOUNS[kind];
  if (/NotAllowed|Permission|Security/i.test(name)) {
    if (macShell) {
      if (kind === 'screen')
        return 'macOS no permite a KAVIX grabar la pantalla. Actívalo en Ajustes del Sistema → Privacidad y seguridad → Grabación de pantalla y audio del sistema, y vuelve a abrir KAVIX.';
      const pane = kind === 'camera' ? 'Cámara' : 'Micrófono';
      return `macOS no permite a KAVIX usar ${noun}. Actívalo en Ajustes del Sistema → Privacidad y seguridad → ${pane}.`;
    }
    if (kind === 'screen') return 'Se canceló o no se permitió compartir la pantalla.';
    return `No hay permiso para usar ${noun}. Revisa la configuración de privacidad del sistema.`;
  }
  if (/NotFound|Overconstrained/i.test(name)) return `No se encontró ${noun}. Conéctala o elige otro dispositivo.`;
  if (/NotReadable|TrackStart|Abort/i.test(name))
    return `${noun[0]!.toUpperCase()}${noun.slice(1)} está en uso por otra aplicación o no responde.`;
  return `No se pudo usar ${noun}.`;
}

// Whether a text of describeMediaError points to the system settings (the link is offered then).
export const mentionsSettings = (text: string): boolean => text.includes('Ajustes');

// Opens the macOS privacy pane of `kind`; does nothing outside the desktop shell on macOS.
export async function openPrivacySettings(kind: MediaErrorKind): Promise<void> {
  if (!inMacShell()) return;
  const { openInShell } = await import('@ui/foundation/src/host/opener');
  await openInShell(`x-apple.systempreferences:com.apple.preference.security?${PANES[kind]}`);
}

export function useDeviceErrorToast(): (error: unknown, kind: MediaErrorKind) => void {
  const { toast } = useFeedback();
  return useCallback((error, kind) => toast(describeMediaError(error, kind), 'danger'), [toast]);
}
