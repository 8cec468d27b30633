// A person's avatar: the picture or the initials on a colour of the name, with the presence dot.
import { useState } from 'react';
import { cx } from './cx';

export const AVATAR_PALETTE = [
  '#0D8077',
  '#14A99A',
  '#5BD31A',
  '#0EA5E9',
  '#7C3AED',
  '#DB2777',
  '#EA580C',
  '#0F766E',
] as const;

// The same name gets the same colour on every screen.
export function avatarColor(name: string | null | undefined): string {
  let sum = 0;
  for (const ch of name ?? '') sum += ch.charCodeAt(0);
  return AVATAR_PALETTE[Math.abs(sum) % AVATAR_PALETTE.length]!;
}

// First letters of the first and the last word; "?" without a name.
export function avatarInitials(name: string | null | undefined): string {
  if (!name) return '?';
  const words = name.trim().split(/\s+/).filter(Boolean);
  const first = words[0];
  if (!first) return '';
  const firstChar = (word: string) => Array.from(word)[0] ?? '';
  const last = words.length > 1 ? firstChar(words[words.length - 1]!) : '';
  return (firstChar(first) + last).toUpperCase();
}

export function presenceColor(presence: string | null | undefined): string | null {
  if (!presence) return null;
  switch (presence) {
    case 'available':
      return 'var(--emerald)';
    case 'busy':
    case 'dnd':
    case 'call':
      return 'var(--danger)';
    case 'away':
      return 'var(--warning)';
    default:
      return 'var(--muted)';
  }
}

export interface AvatarProps {
  name?: string | null;
  src?: string | null;
  size?: number;
  presence?: string | null;
  className?: string;
}

export function Avatar({ name, src, size = 36, presence, className }: AvatarProps) {
  const dot = presenceColor(presence);
  const dotSize = size * 0.3;
  // An image that fails to load (an expired or refused link) falls back to the initials.
  const [failed, setFailed] = useState<string | null>(null);
  const showImage = !!src && failed !== src;
  return (
    <span className={cx('relative inline-flex shrink-0', className)} style={{ width: size, height: size }}>
      {showImage ? (
        <img
          src={src}
          alt={name ?? ''}
          draggable={false}
          onError={() => setFailed(src)}
          className="h-full w-full rounded-full object-cover"
        />
      ) : (
        <span
          aria-label={name ?? undefined}
          role={name ? 'img' : undefined}
          className="flex h-full w-full items-center justify-center rounded-full font-semibold text-white select-none"
          style={{ backgroundColor: avatarColor(name), fontSize: size * 0.38 }}
        >
          {avatarInitials(name)}
        </span>
      )}
      {dot && (
        <span
          data-presence={presence ?? undefined}
          className="absolute bottom-0 right-0 rounded-full ring-2 ring-surface"
          style={{ width: dotSize, height: dotSize, backgroundColor: dot }}
        />
      )}
    </span>
  );
}
