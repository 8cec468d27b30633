// What the profile page checks of a picture before it is uploaded, and the name it is stored under.
export const MAX_AVATAR_BYTES = 5_242_880;

export function isAcceptableAvatar(file: { type: string; size: number }): boolean {
  return file.type.startsWith('image/') && file.size <= MAX_AVATAR_BYTES;
}

// The extension of a picture's object name: what follows the last point of the file name (the whole
// name when it has none), lower-cased and kept to letters and digits so that it is a safe object key;
// "png" when nothing is left.
export function avatarExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const raw = (dot >= 0 ? fileName.slice(dot + 1) : fileName).toLowerCase();
  const safe = raw.replace(/[^a-z0-9]/g, '').slice(0, 16);
  return safe || 'png';
}

export function avatarPath(userId: string, fileName: string, uuid: string): string {
  return `${userId}/${uuid}.${avatarExtension(fileName)}`;
}

export function deviceLabel(userAgent: string | null | undefined): string {
  if (!userAgent) return 'Dispositivo';
  if (userAgent.includes('Macintosh')) return 'Mac';
  return userAgent.slice(0, 60);
}

export const blankToNull = (text: string): string | null => (text.trim() === '' ? null : text.trim());
