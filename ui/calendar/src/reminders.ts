// The reminder choices of the editor and their labels in the details.
export const REMINDER_OPTIONS: { minutes: number; label: string }[] = [
  { minutes: 0, label: 'Al comenzar' },
  { minutes: 5, label: '5 minutos antes' },
  { minutes: 10, label: '10 minutos antes' },
  { minutes: 15, label: '15 minutos antes' },
  { minutes: 30, label: '30 minutos antes' },
  { minutes: 60, label: '1 hora antes' },
  { minutes: 1440, label: '1 día antes' },
];

export function reminderLabel(minutes: number): string {
  return REMINDER_OPTIONS.find((o) => o.minutes === minutes)?.label ?? `${minutes} min antes`;
}

export function toggleReminder(list: number[], minutes: number): number[] {
  return list.includes(minutes) ? list.filter((m) => m !== minutes) : [...list, minutes].sort((a, b) => a - b);
}
