// Device choices and the microphone level meter, shared by the lobby and the in-call devices panel.
import type { ReactNode } from 'react';
import { cx } from '@ui/foundation/src/kit';

export interface DeviceEntry {
  value: string;
  label: string;
}

// "Predeterminado del sistema" and every real device, unnamed ones numbered under the select's label.
export function deviceEntries(
  devices: readonly Pick<MediaDeviceInfo, 'deviceId' | 'label'>[],
  label: string,
): DeviceEntry[] {
  const real = devices.filter((d) => d.deviceId !== '' && d.deviceId !== 'default');
  return [
    { value: '', label: 'Predeterminado del sistema' },
    ...real.map((d, i) => ({ value: d.deviceId, label: d.label || `${label} ${i + 1}` })),
  ];
}

interface DeviceSelectProps {
  label: string;
  icon: ReactNode;
  devices: readonly Pick<MediaDeviceInfo, 'deviceId' | 'label'>[];
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
}

export function DeviceSelect({ label, icon, devices, value, onChange, disabled }: DeviceSelectProps) {
  const none = devices.length === 0;
  const entries = none ? [{ value: '', label: 'No disponible' }] : deviceEntries(devices, label);
  const shown = entries.some((e) => e.value === value) ? value : '';
  return (
    <label className="flex flex-col gap-1 text-xs">
      <span className="inline-flex items-center gap-1.5 font-semibold">
        {icon}
        {label}
      </span>
      <select
        className="rounded-lg border border-white/15 bg-chrome-2 px-2 py-1.5 text-sm text-chrome-text disabled:opacity-55"
        value={shown}
        disabled={none || disabled}
        onChange={(e) => onChange(e.target.value)}
      >
        {entries.map((e) => (
          <option key={e.value} value={e.value}>
            {e.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export const SEGMENTS = 12;

export function LevelMeter({ level }: { level: number }) {
  return (
    <div className="flex gap-0.5" aria-hidden data-testid="level-meter" data-level={level.toFixed(2)}>
      {Array.from({ length: SEGMENTS }, (_, i) => (
        <span
          key={i}
          data-lit={level * SEGMENTS > i}
          className={cx(
            'h-2 flex-1 rounded-sm',
            level * SEGMENTS > i ? (i >= 10 ? 'bg-warning' : 'bg-emerald') : 'bg-white/15',
          )}
        />
      ))}
    </div>
  );
}
