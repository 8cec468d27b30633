// The user's call preferences, kept in local storage as one JSON object.

export const CALL_PREFS_KEY = 'kavix-call-prefs';

export interface CallPrefs {
  audio: boolean;
  video: boolean;
  hd: boolean;
  audioIn?: string;
  videoIn?: string;
  audioOut?: string;
}

export const DEFAULT_CALL_PREFS: Readonly<CallPrefs> = { audio: true, video: true, hd: false };

// A patch may set a device field to undefined: that forgets the choice.
export type CallPrefsPatch = { [K in keyof CallPrefs]?: CallPrefs[K] | undefined };

const FLAGS = ['audio', 'video', 'hd'] as const;
const DEVICES = ['audioIn', 'videoIn', 'audioOut'] as const;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// The defaults with the stored fields laid over them; a field of the wrong type is ignored, and a
// missing or unreadable entry gives the defaults.
export function loadCallPrefs(): CallPrefs {
  const prefs: CallPrefs = { ...DEFAULT_CALL_PREFS };
  let stored: unknown;
  try {
    const text = storage()?.getItem(CALL_PREFS_KEY);
    if (!text) return prefs;
    stored = JSON.parse(text);
  } catch {
    return prefs;
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return prefs;
  const s = stored as Record<string, unknown>;
  for (const f of FLAGS) if (typeof s[f] === 'boolean') prefs[f] = s[f];
  for (const f of DEVICES) if (typeof s[f] === 'string' && s[f] !== '') prefs[f] = s[f];
  return prefs;
}

// Stores the current preferences merged with `patch`; a field set to nothing is left out.
export function saveCallPrefs(patch: CallPrefsPatch): CallPrefs {
  const merged: Record<string, unknown> = { ...loadCallPrefs(), ...patch };
  for (const f of DEVICES) if (merged[f] === undefined || merged[f] === '') delete merged[f];
  try {
    storage()?.setItem(CALL_PREFS_KEY, JSON.stringify(merged));
  } catch {
    // A full or refused storage keeps the preferences for this call only.
  }
  return merged as unknown as CallPrefs;
}
