// The number fields of the limits: what is typed, read as a whole number of at least 0, and the
// storage fields shown in MB while their rows keep bytes.

export const BYTES_PER_MB = 1_048_576;

export function wholeNumber(text: string): number {
  const n = Number(text);
  if (!Number.isFinite(n)) return 0;
  return Math.max(0, Math.round(n));
}

export function bytesToMb(bytes: number): number {
  return Math.round(bytes / BYTES_PER_MB);
}
